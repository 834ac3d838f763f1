// Fatal run-time error reports: REPORT_MESSAGE, FATAL_IO_ERROR and the index check.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/constants.hpp"

struct Connection;

// Writes the report of catalogue entry `number` to standard error: the report line with the unit in
// place of %d and `text` in place of %s, then the traceback block where the severity asks for one.
// A severe entry then closes every connection and ends the process with `number` as its status;
// a lower severity returns. After an error entry (report 200) the caller is expected to end the process:
// reports of other threads wait until it has.
void REPORT_MESSAGE(int number, int unit, std::string_view text);

// For the entries whose text takes only %s (an interrupt event, an index-check text) or nothing.
void REPORT_MESSAGE(int number, std::string_view text = {});

// The report of a connection's failure: the system-error line first when the connection holds an OS
// error code (the code is cleared), then REPORT_MESSAGE(number, unit, full path).
[[noreturn]] void FATAL_IO_ERROR(int number, Connection& connection);

[[noreturn]] void index_fault(const char* array, std::int32_t index);

// Every subscript of a profile array passes here before the access.
inline void CHECK_INDEX(const char* array, std::int32_t index) {
    if (index < 1 || index > LEVEL_CAPACITY) index_fault(array, index);
}
