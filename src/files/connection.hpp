// File connections: the table of open files and standard output, each used under its own lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

struct Connection {
    int unit = 0;      // number by which reports name the connection
    std::string path;  // full path formed when connecting; the stream's name for the console
    platform::Handle handle = platform::no_handle;
    int os_code = 0;         // OS error code stored for the next report, 0 for none
    bool read_only = false;  // fell back to reading only
    bool open = false;       // a file connection still to be closed at termination
    std::mutex lock;
};

// Connects `name` (resolved against the current directory) as `unit`. A full path longer than
// PATH_LIMIT is replaced by the bare name when `bare_name_when_long`, else refused with error 43.
// Failures end the process with the report of the mapped error number.
Connection& CONNECT_FILE(int unit, const char* name, platform::Purpose purpose, bool bare_name_when_long);

// One read request into `buffer`; returns the bytes read, 0 at the end. A failure is error 39.
std::size_t READ_CHUNK(Connection& connection, char* buffer, std::size_t capacity);

// One write request of a whole line; a refusal is error 38, a read-only connection error 47.
void WRITE_LINE(Connection& connection, std::string_view line);

// Sets the end of the file at the current position; a failure is error 38.
void CUT_FILE(Connection& connection);

// Closes a file connection before termination; a failure is error 28 with the OS code.
void DISCONNECT(Connection& connection);

// Standard output as a connection (unit -1), for console lines and their failures.
Connection& CONSOLE_OUTPUT();

// Closes every file connection still open, keeping its contents; standard streams stay open.
// A failed close is reported as error 28 for that connection, without a system-error line.
void CLOSE_ALL_CONNECTIONS();

// The longest full path a connection keeps.
inline constexpr std::size_t PATH_LIMIT = 256;
