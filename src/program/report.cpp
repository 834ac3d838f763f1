// REPORT_MESSAGE, FATAL_IO_ERROR and the index-check failure.
#include "program/report.hpp"

#include <charconv>
#include <initializer_list>
#include <mutex>
#include <string>

#include "platform/platform.hpp"
#include "program/connection.hpp"
#include "program/report_texts.hpp"
#include "program/traceback.hpp"
#include "pycnova/error.hpp"

using pycnova::detail::catalogue_entry;
using pycnova::detail::CatalogueEntry;
using pycnova::detail::Severity;

namespace {

// Held while a report is written, and from the start of a severe or an error report until the
// process ends: a report of the other thread waits, so reports never interleave and the first
// report that ends the process decides its exit status. Recursive, since a severe report closes the
// connections and a failed close reports again on the same thread.
std::recursive_mutex report_lock;

struct Decimal {
    char digits[24] = {};
    std::size_t size;
    explicit Decimal(long value)
        : size(static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)) {}
    std::string_view view() const { return {digits, size}; }
};

// Copies `format` to `report`, each %d, %ld, %i or %s taking the next of `args` in turn.
void fill(ReportBuffer& report, std::string_view format, std::initializer_list<std::string_view> args) {
    const std::string_view* next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && next != args.end()) {
            std::size_t j = i + 1;
            if (j < format.size() && format[j] == 'l') ++j;
            if (j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 's')) {
                report.append(*next++);
                i = j;
                continue;
            }
        }
        report.append(format.substr(i, 1));
    }
}

// Copies a catalogue text to `report`, %d taking the unit and %s the text.
void fill_text(ReportBuffer& report, std::string_view format, std::string_view unit, std::string_view text) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's')) {
            report.append(format[++i] == 'd' ? unit : text);
            continue;
        }
        report.append(format.substr(i, 1));
    }
}

// Writes the report line and, for an error or a severe entry, the traceback block in one request;
// a severe entry then closes every connection and ends the process. The caller holds report_lock.
void report(int number, std::string_view unit, std::string_view text) {
    const CatalogueEntry& entry = catalogue_entry(number);
    ReportBuffer r;
    fill(r, severity_prefix(entry.severity), {Decimal(number).view()});
    fill_text(r, entry.text, unit, text);
    r.append("\r\n");
    if (entry.severity == Severity::severe || entry.severity == Severity::error) append_traceback(r);
    (void)platform::write_stream(platform::Stream::error, r.view());  // a refusal changes nothing
    if (entry.severity == Severity::error) {
        // Report 200: the interrupt handler ends the process next. No report of the other thread may
        // come after it or decide the exit status meanwhile, so this thread keeps the lock.
        report_lock.lock();
        return;
    }
    if (entry.severity != Severity::severe) return;
    CLOSE_ALL_CONNECTIONS();
    platform::exit_process(number);
}

// A severe report ends the process: an event that came before it decides the end instead, and none
// is taken after it. On the event thread this returns at once.
void settle_before(int number) {
    if (catalogue_entry(number).severity == Severity::severe) platform::settle_events(0, true);
}

}  // namespace

void REPORT_MESSAGE(int number, int unit, std::string_view text) {
    settle_before(number);
    std::scoped_lock guard(report_lock);
    report(number, Decimal(unit).view(), text);
}

void REPORT_MESSAGE(int number, std::string_view text) {
    settle_before(number);
    std::scoped_lock guard(report_lock);
    report(number, {}, text);
}

void FATAL_IO_ERROR(int number, Connection& connection) {
    settle_before(number);
    int os_code = 0;
    int unit = 0;
    std::string path;
    {
        std::scoped_lock guard(connection.lock);
        os_code = connection.os_code;
        connection.os_code = 0;
        unit = connection.unit;
        path = connection.path;
    }
    // The system-error line and the report stay together even when the other thread reports too.
    std::scoped_lock guard(report_lock);
    if (os_code != 0) {
        const std::string line = "forrtl: " + platform::os_error_text(os_code);
        (void)platform::write_stream(platform::Stream::error, line);
    }
    REPORT_MESSAGE(number, unit, path);
    platform::exit_process(number);  // every catalogue entry reached from here is severe
}

void index_fault(const char* array, std::int32_t index) {
    ReportBuffer text;
    const bool below = index < 1;
    fill(text, below ? INDEX_BELOW_TEXT : INDEX_ABOVE_TEXT,
         {below ? "3" : "2", "1", array, Decimal(index).view(), Decimal(below ? 1 : LEVEL_CAPACITY).view()});
    REPORT_MESSAGE(pycnova::catalogue::MESSAGE, text.view());
    platform::exit_process(pycnova::catalogue::MESSAGE);
}
