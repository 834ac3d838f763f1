// File connections: the table of open files and standard output, each used under its own lock.
//
// A lock guards a connection's fields and is never held across a call that can block: a call on
// the handle (open, read, write, cut, close) is made without it, the connection marked busy
// meanwhile. Termination on the other thread closes no busy handle (the end of the process does)
// and leaves the main thread, should it come back to a closed connection, waiting for that end.
// Lock order: the table's lock before a connection's. A line's write, the table's 99 of them, claims
// the connection through `busy` and `open` alone (see WRITE_LINE). The handle, the position, the
// size, the stored OS code and the read-only mark are written by the main thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

struct Connection {
    int unit = 0;      // number by which reports name the connection
    std::string path;  // full path formed when connecting; the stream's name for the console
    platform::Handle handle = platform::no_handle;
    int os_code = 0;                 // OS error code stored for the next report, 0 for none
    bool read_only = false;          // fell back to reading only
    std::atomic<bool> open = false;  // a file connection still to be closed at termination
    std::atomic<bool> busy = false;  // a call on the handle is under way without the lock
    bool ended = false;              // standard output: an event is being handled, nothing more is written
    std::uint64_t position = 0;      // where the next line goes
    std::uint64_t size = 0;          // the file's size as the program's own calls have left it
    std::mutex lock;
};

// Connects `name` (resolved against the current directory) as `unit`. A full path longer than
// PATH_LIMIT is replaced by the bare name when `bare_name_when_long`, else refused with error 43.
// Failures end the process with the report of the mapped error number.
Connection& CONNECT_FILE(int unit, const char* name, platform::Purpose purpose, bool bare_name_when_long);

// One read request into `buffer`; returns the bytes read, 0 at the end. A failure is error 39.
std::size_t READ_CHUNK(Connection& connection, char* buffer, std::size_t capacity);

// One write request of a whole line; a refusal is error 38, a read-only connection error 47. A line
// refused part-way is taken back to the larger of its start and the file's size before it.
void WRITE_LINE(Connection& connection, std::string_view line);

// Sets the end of the file at the current position; a failure is error 38.
void CUT_FILE(Connection& connection);

// Closes a file connection before termination; a failure is error 28 with the OS code.
void DISCONNECT(Connection& connection);

// Standard output as a connection (unit -1), for console lines and their failures.
Connection& CONSOLE_OUTPUT();

// One write request to standard output; a refusal is error 38 on unit -1. Once an event is being
// handled, the calling thread waits for the end of the process instead.
void WRITE_CONSOLE(std::string_view bytes);

// Nothing more goes to standard output: an event is being handled.
void END_CONSOLE_OUTPUT();

// Closes every file connection still open, keeping its contents; standard streams stay open.
// A failed close is reported as error 28 for that connection, without a system-error line.
void CLOSE_ALL_CONNECTIONS();

// The longest full path a connection keeps, in the system's own characters.
inline constexpr std::size_t PATH_LIMIT = 256;
