// The connection table and the operations on one connection.
#include "files/connection.hpp"

#include "control/constants.hpp"
#include "control/report.hpp"

namespace {

// Keeps three static connections and hands out references to them, so connecting a unit again
// refills the same object. A file is connected first, then read, written or cut, then
// disconnected. Each operation works under the connection's lock, notes a failure in a local
// variable, and reports it only after the guard's scope ends. The mutexes are not recursive, so a
// report that led to CLOSE_ALL_CONNECTIONS with one still held would block on it.
std::mutex table_lock;
Connection input_connection;
Connection result_connection;
Connection console_connection;

// The console is left out, so the closing loop never touches standard output.
Connection* const TABLE[] = {&input_connection, &result_connection};

// Any unit other than INPUT_UNIT gets the result slot.
Connection& slot(int unit) { return unit == INPUT_UNIT ? input_connection : result_connection; }

}  // namespace

Connection& CONNECT_FILE(int unit, const char* name, platform::Purpose purpose, bool bare_name_when_long) {
    Connection& c = slot(unit);
    int error = 0;
    {
        // Taking both mutexes in one scoped_lock avoids deadlock whatever order other threads use.
        std::scoped_lock guard(table_lock, c.lock);
        c.unit = unit;
        c.path = platform::full_path(name);
        c.os_code = 0;
        c.read_only = false;
        // A path of 256 characters passes; at 257 the bare name is opened instead, or error 43
        // skips the open.
        if (c.path.size() > PATH_LIMIT) {
            if (bare_name_when_long)
                c.path = name;
            else
                error = 43;
        }
        if (error == 0) {
            const platform::Opened opened = platform::open_file(c.path, purpose);
            if (opened.error != 0) {
                error = opened.error;
                c.os_code = opened.os_code;
            } else {
                c.handle = opened.handle;
                c.read_only = opened.read_only;
                c.open = true;
            }
        }
    }
    if (error != 0) FATAL_IO_ERROR(error, c);
    return c;
}

std::size_t READ_CHUNK(Connection& c, char* buffer, std::size_t capacity) {
    long got = 0;
    {
        std::scoped_lock guard(c.lock);
        int os_code = 0;
        got = platform::read_file(c.handle, buffer, capacity, os_code);
        if (got < 0) c.os_code = os_code;
    }
    if (got < 0) FATAL_IO_ERROR(39, c);
    return static_cast<std::size_t>(got);
}

void WRITE_LINE(Connection& c, std::string_view line) {
    int error = 0;
    {
        std::scoped_lock guard(c.lock);
        // Tested before writing, so error 47 leaves the stored OS code unchanged.
        if (c.read_only) {
            error = 47;
        } else if (const int os_code = platform::write_file(c.handle, line); os_code != 0) {
            c.os_code = os_code;
            error = 38;
        }
    }
    if (error != 0) FATAL_IO_ERROR(error, c);
}

void CUT_FILE(Connection& c) {
    int os_code = 0;
    {
        std::scoped_lock guard(c.lock);
        os_code = platform::cut_file(c.handle);
        c.os_code = os_code;
    }
    if (os_code != 0) FATAL_IO_ERROR(38, c);
}

void DISCONNECT(Connection& c) {
    int os_code = 0;
    {
        std::scoped_lock guard(table_lock, c.lock);
        // A second call finds the flag cleared and returns without closing the handle twice.
        if (!c.open) return;
        c.open = false;
        os_code = platform::close_file(c.handle);
        c.handle = platform::no_handle;
        c.os_code = os_code;
    }
    if (os_code != 0) FATAL_IO_ERROR(28, c);
}

Connection& CONSOLE_OUTPUT() {
    std::scoped_lock guard(console_connection.lock);
    // Unit 0 marks a slot not yet filled, so only the first call sets it up.
    if (console_connection.unit == 0) {
        console_connection.unit = CONSOLE_UNIT;
        console_connection.path = platform::standard_output_name();
    }
    return console_connection;
}

void CLOSE_ALL_CONNECTIONS() {
    for (Connection* c : TABLE) {
        int os_code = 0;
        {
            std::scoped_lock guard(table_lock, c->lock);
            if (!c->open) continue;
            c->open = false;
            os_code = platform::close_file(c->handle);
            c->handle = platform::no_handle;
        }
        // The loop goes on after a failed close, so the other file still gets closed.
        if (os_code != 0) REPORT_MESSAGE(28, c->unit, c->path);
    }
}
