// The texts of a run: paths as shown, failures (failure.hpp) and the line of a failed cast or file
// with the system's reason.
#include <string>
#include <utility>

#include "batch/inputs/inputs.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/messages.hpp"
#include "platform/platform.hpp"
#include "pycnova/echo.hpp"
#include "pycnova/error.hpp"
#include "pycnova/place.hpp"

using pycnova::append_echoed;
using pycnova::echoed;

namespace batch {

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

std::string shown(const std::filesystem::path& path) { return echoed(path_text(path)); }

std::string cast_named(std::string_view id) {
    std::string text = "cast ";
    append_echoed(text, id, pycnova::ECHO_LIMIT);
    return text;
}

std::string_view error_words(const pycnova::Error& error) { return pycnova::error_words(error.number); }

Failure refusal(std::string message) { return {std::move(message), USAGE_ERROR}; }

Failure run_failure(std::string message) { return {std::move(message), SOME_FAILED}; }

Failure failure_at(std::string_view where, Failure failure) {
    if (failure) failure.message.insert(0, std::string(where) + ": ");
    return failure;
}

Failure os_failure(int status, std::string message, int os_code) {
    message += ": ";
    message += platform::os_reason(os_code);
    return {std::move(message), status};
}

Failure os_failure(int status, std::string message, const std::error_code& error) {
    message += ": ";
    message += error.message();
    return {std::move(message), status};
}

Failure error_failure(std::string_view where, const pycnova::Error& error, std::string_view detail) {
    std::string message(where);
    message += ": error ";
    message += std::to_string(error.number);
    message += " (";
    message += error_words(error);
    message += ")";
    if (error.line > 0 || error.column > 0 || error.level > 0) {
        message += ", ";
        pycnova::append_place(message, error.line, error.column, error.level);
    }
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    if (!error.token.empty()) {
        message += ", ";
        pycnova::append_token(message, error.token);
    }
    return run_failure(std::move(message));
}

std::string failure_line(const Failure& failure) { return "pycnova-batch: " + failure.message + "\n"; }

std::string note_line(std::string message) { return failure_line({std::move(message), SUCCESS}); }

std::string failure_line(const std::string& where, const pycnova::Error& error, std::string_view detail) {
    return failure_line(error_failure(where, error, detail));
}

std::string failure_line(const std::string& where, IoFailure failure) {
    const std::string reason = failure.os_code != 0 ? platform::os_reason(failure.os_code) : std::string();
    return failure_line(where, pycnova::error_of(failure.number), reason);
}

}  // namespace batch
