// pycnova-batch's one value for a failure with a cause: the message that names it and the exit
// status it leads to, both decided where the cause is known, so that no caller derives them again.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "pycnova/error.hpp"

namespace batch {

// A failure to open, read or write a file: the catalogue's number (pycnova/error.hpp: OPEN_FAILURE,
// WRITE_ERROR or READ_ERROR) and the system's code of the cause (0 for none).
struct IoFailure {
    int number = 0;
    int os_code = 0;

    explicit operator bool() const { return number != 0; }
};

// The exit statuses of pycnova-batch.
inline constexpr int SUCCESS = 0;
inline constexpr int SOME_FAILED = 1;  // the run failed, in part or whole
inline constexpr int USAGE_ERROR = 2;  // the run is refused as asked, before it starts

struct [[nodiscard]] Failure {
    std::string message;   // as the error line shows it after "pycnova-batch: ", without its line end
    int status = SUCCESS;  // the exit status it leads to; SUCCESS for no failure

    explicit operator bool() const { return status != SUCCESS; }
};

// A refusal of the run as asked (status 2).
Failure refusal(std::string message);

// A failure of the run (status 1).
Failure run_failure(std::string message);

// `failure` with "`where`: " before its message; no failure stays none.
Failure failure_at(std::string_view where, Failure failure);

// A failure with `status`: `message` (that names the file and what failed of it), ": " and the
// system's words for the platform's OS code `os_code`.
Failure os_failure(int status, std::string message, int os_code);

// The same of a standard library's error code, in its own words.
Failure os_failure(int status, std::string message, const std::error_code& error);

// The failure of a cast at `where` by the library's `error`: its number and words, line, column,
// level, the `detail` when there is one, and the token (echoed, 80 characters at most); status 1.
Failure error_failure(std::string_view where, const pycnova::Error& error, std::string_view detail = {});

// The error line of `failure`: "pycnova-batch: ", its message and a line end.
std::string failure_line(const Failure& failure);

// A note on standard error in the shape of an error line, for what is not a failure.
std::string note_line(std::string message);

}  // namespace batch
