// REPORT_MESSAGE, FATAL_IO_ERROR and the index-check failure.
#include "control/report.hpp"

#include <charconv>
#include <initializer_list>
#include <mutex>
#include <string>

#include "control/catalogue.hpp"
#include "control/traceback.hpp"
#include "files/connection.hpp"
#include "platform/platform.hpp"

namespace {

// Reports from the main thread and the interrupt thread never interleave. Recursive, since a severe
// report closes the connections and a failed close reports again on the same thread.
std::recursive_mutex report_lock;

std::string decimal(long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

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

void write_report(int number, std::string_view unit, std::string_view text) {
    const CatalogueEntry& entry = catalogue_entry(number);
    const std::string number_text = decimal(number);
    std::scoped_lock guard(report_lock);
    ReportBuffer r;
    fill(r, severity_prefix(entry.severity), {number_text});
    fill_text(r, entry.text, unit, text);
    r.append("\r\n");
    if (entry.severity == Severity::severe || entry.severity == Severity::error) append_traceback(r);
    (void)platform::write_stream(platform::Stream::error, r.view());
}

}  // namespace

void REPORT_MESSAGE(int number, int unit, std::string_view text) {
    write_report(number, decimal(unit), text);
    if (catalogue_entry(number).severity == Severity::severe) {
        CLOSE_ALL_CONNECTIONS();
        platform::exit_process(number);
    }
}

void REPORT_MESSAGE(int number, std::string_view text) {
    write_report(number, {}, text);
    if (catalogue_entry(number).severity == Severity::severe) {
        CLOSE_ALL_CONNECTIONS();
        platform::exit_process(number);
    }
}

void FATAL_IO_ERROR(int number, Connection& connection) {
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
         {below ? "3" : "2", "1", array, decimal(index), below ? "1" : decimal(LEVEL_CAPACITY)});
    REPORT_MESSAGE(408, text.view());
    platform::exit_process(408);
}
