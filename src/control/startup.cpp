// Start-up: floating-point settings and console interrupt events.
#include "control/startup.hpp"

#include "control/catalogue.hpp"
#include "control/report.hpp"
#include "files/connection.hpp"
#include "platform/platform.hpp"

namespace {

// Report 200 with the event's word, close every connection, end with the event's status.
void on_event(platform::Event event) {
    const EventEntry& entry = EVENT_TABLE[static_cast<int>(event)];
    REPORT_MESSAGE(200, entry.word);
    CLOSE_ALL_CONNECTIONS();
    platform::exit_process(entry.status);
}

}  // namespace

void START_UP() {
    platform::set_floating_point();
    platform::reserve_standard_streams();
    platform::install_interrupt_handler(on_event);
}
