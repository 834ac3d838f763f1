// Start-up: floating-point settings and console interrupt events.
#include "program/startup.hpp"

#include "platform/platform.hpp"
#include "program/connection.hpp"
#include "program/report.hpp"
#include "program/report_texts.hpp"
#include "pycnova/error.hpp"

namespace {

// Report 200 with the event's word, close every connection, end with the event's status.
void on_event(platform::Event event) {
    const EventEntry& entry = EVENT_TABLE[static_cast<int>(event)];
    END_CONSOLE_OUTPUT();  // from here on the main thread writes nothing more to standard output
    REPORT_MESSAGE(pycnova::catalogue::ABORTING, entry.word);
    CLOSE_ALL_CONNECTIONS();
    platform::exit_process(entry.status);
}

}  // namespace

void START_UP() {
    platform::set_floating_point();
    platform::reserve_standard_streams();
    platform::install_interrupt_handler(on_event);
}
