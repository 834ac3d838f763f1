// The connection table and the operations on one connection.
#include "program/connection.hpp"

#include <algorithm>

#include "program/constants.hpp"
#include "program/report.hpp"
#include "pycnova/error.hpp"

namespace {

std::mutex table_lock;
bool table_closed = false;  // termination has visited the table: no connection is made any more
Connection input_connection;
Connection result_connection;
Connection console_connection;

Connection* const TABLE[] = {&input_connection, &result_connection};

Connection& slot(int unit) { return unit == INPUT_UNIT ? input_connection : result_connection; }

// Marks the connection busy for one call on its handle, made without the lock. A connection closed
// by termination on the other thread leaves the caller waiting for the end of the process.
platform::Handle begin_call(Connection& c) {
    {
        std::scoped_lock guard(c.lock);
        if (c.open) {
            c.busy = true;
            return c.handle;
        }
    }
    platform::wait_for_end();
}

// A line refused part-way is taken back where it extended the file: cut back to the larger of the
// line's start and the file's size before the write, so that the file ends with its last whole line
// and an older file never becomes shorter than it was. Only a disk file is cut; a device or a pipe
// keeps what it took.
// Three sizes of one file, each named at the one call.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void take_back(platform::Handle handle, std::uint64_t start, std::uint64_t size_before, std::size_t written) {
    const std::uint64_t keep = std::max(start, size_before);
    std::uint64_t now = 0;
    if (start + written > keep && platform::file_size(handle, now) == 0 && now > keep)
        (void)platform::cut_file(handle, keep);
}

}  // namespace

Connection& CONNECT_FILE(int unit, const char* name, platform::Purpose purpose, bool bare_name_when_long) {
    Connection& c = slot(unit);
    platform::Path path = platform::full_path(name);
    int error = 0;
    if (path.length > PATH_LIMIT) {
        if (bare_name_when_long)
            path = platform::bare_path(name);
        else
            error = pycnova::catalogue::BAD_FILE_NAME;
    }
    platform::Opened opened;
    if (error == 0) {
        opened = platform::open_file(path, purpose);  // without a lock: opening a pipe can block
        error = opened.error;
    }
    bool closed = false;
    {
        std::scoped_lock guard(table_lock, c.lock);
        closed = table_closed;
        c.unit = unit;
        c.path = std::move(path.text);
        c.os_code = opened.os_code;
        c.read_only = opened.read_only;
        if (error == 0 && !closed) {
            c.handle = opened.handle;
            c.open = true;
            c.position = 0;
            c.size = opened.size;
        }
    }
    if (closed) platform::wait_for_end();  // the other thread is ending the process
    if (error != 0) FATAL_IO_ERROR(error, c);
    return c;
}

std::size_t READ_CHUNK(Connection& c, char* buffer, std::size_t capacity) {
    const platform::Handle handle = begin_call(c);
    int os_code = 0;
    const long got = platform::read_file(handle, buffer, capacity, os_code);
    {
        std::scoped_lock guard(c.lock);
        c.busy = false;
        if (got < 0) c.os_code = os_code;
    }
    if (got < 0) FATAL_IO_ERROR(pycnova::catalogue::READ_ERROR, c);
    return static_cast<std::size_t>(got);
}

void WRITE_LINE(Connection& c, std::string_view line) {
    // Claimed for the call without the lock, as the table's 99 lines come one after another:
    // `busy` is raised before `open` is looked at, and termination lowers `open` before it looks at
    // `busy` (both sequentially consistent), so either this call finds the connection closed, or
    // termination finds it busy and leaves its handle alone.
    c.busy = true;
    if (!c.open) {
        c.busy = false;
        platform::wait_for_end();  // closed by termination on the other thread
    }
    if (c.read_only) {
        c.busy = false;
        FATAL_IO_ERROR(pycnova::catalogue::READ_ONLY_FILE, c);
    }
    const std::uint64_t start = c.position;
    const std::uint64_t size_before = c.size;
    std::size_t written = 0;
    const int os_code = platform::write_file(c.handle, line, written);
    if (os_code != 0 && written > 0) take_back(c.handle, start, size_before, written);
    c.busy = false;
    if (os_code != 0) {
        c.os_code = os_code;
        FATAL_IO_ERROR(pycnova::catalogue::WRITE_ERROR, c);
    }
    c.position = start + line.size();
    c.size = std::max(c.size, c.position);
}

void CUT_FILE(Connection& c) {
    const platform::Handle handle = begin_call(c);
    std::uint64_t at = 0;
    {
        std::scoped_lock guard(c.lock);
        at = c.position;  // every byte written went through WRITE_LINE
    }
    const int os_code = platform::cut_file(handle, at);
    {
        std::scoped_lock guard(c.lock);
        c.busy = false;
        c.os_code = os_code;
        if (os_code == 0) c.position = c.size = at;
    }
    if (os_code != 0) FATAL_IO_ERROR(pycnova::catalogue::WRITE_ERROR, c);
}

void DISCONNECT(Connection& c) {
    platform::Handle handle = platform::no_handle;
    {
        std::scoped_lock guard(table_lock, c.lock);
        if (!c.open) return;
        c.open = false;
        handle = c.handle;
        c.handle = platform::no_handle;
    }
    const int os_code = platform::close_file(handle);
    {
        std::scoped_lock guard(c.lock);
        c.os_code = os_code;
    }
    if (os_code != 0) FATAL_IO_ERROR(pycnova::catalogue::CLOSE_ERROR, c);
}

Connection& CONSOLE_OUTPUT() {
    std::scoped_lock guard(console_connection.lock);
    if (console_connection.unit == 0) {
        console_connection.unit = CONSOLE_UNIT;
        console_connection.path = platform::standard_output_name();
    }
    return console_connection;
}

void WRITE_CONSOLE(std::string_view bytes) {
    Connection& console = CONSOLE_OUTPUT();
    bool ended = false;
    {
        std::scoped_lock guard(console.lock);
        ended = console.ended;
    }
    if (ended) platform::wait_for_end();
    const int os_code = platform::write_stream(platform::Stream::output, bytes);
    {
        std::scoped_lock guard(console.lock);
        console.os_code = os_code;
    }
    if (os_code != 0) FATAL_IO_ERROR(pycnova::catalogue::WRITE_ERROR, console);
}

void END_CONSOLE_OUTPUT() {
    Connection& console = CONSOLE_OUTPUT();
    std::scoped_lock guard(console.lock);
    console.ended = true;
}

void CLOSE_ALL_CONNECTIONS() {
    for (Connection* c : TABLE) {
        platform::Handle handle = platform::no_handle;
        int unit = 0;
        std::string path;
        {
            std::scoped_lock guard(table_lock, c->lock);
            table_closed = true;
            if (!c->open) continue;
            c->open = false;
            // A handle in use by a call of the other thread stays open: the end of the process
            // closes it, keeping what the file holds.
            if (c->busy) continue;
            handle = c->handle;
            c->handle = platform::no_handle;
            unit = c->unit;
            path = c->path;
        }
        if (platform::close_file(handle) != 0) REPORT_MESSAGE(pycnova::catalogue::CLOSE_ERROR, unit, path);
    }
}
