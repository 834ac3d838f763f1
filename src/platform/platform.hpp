// The one interface between pycnova and the operating system.
//
// Everything here speaks plain C++ types: byte spans, an int OS error code (errno or GetLastError),
// an opaque file handle. A call returns what it saw and never prints; the caller turns a failure into
// the fatal report. posix.cpp and windows.cpp implement it; nothing else includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Start-up ------------------------------------------------------------------------------------

// Mask every floating-point exception; no flush-to-zero, no denormals-are-zero; round to nearest.
void set_floating_point();

// Keep the standard streams' slots from being taken by a file the program opens later. A slot that
// was closed at start stays unusable: writing to it is refused, reading from it finds the end (or
// fails, where nothing can be read). A write to a standard stream whose reader has gone is refused
// as well, never the end of the process.
void reserve_standard_streams();

// Console interrupt events (interrupt key, break key, console window closed).
enum class Event { interrupt, break_key, close_window };
using EventHandler = void (*)(Event);

// Deliver console interrupt events to `handler` on a thread of their own. The handler ends the process.
void install_interrupt_handler(EventHandler handler);

[[noreturn]] void exit_process(int status);

// ---- Console streams -----------------------------------------------------------------------------

enum class Stream { output, error };

// One write request of the whole span; a console device gets the text-mode LF -> CR LF translation
// where the platform has one. Returns 0, or the OS error code of the refusal.
int write_stream(Stream stream, std::string_view bytes);

// One read request from standard input. Returns the bytes read (0 at the end of input), or -1 when the
// read failed.
long read_input(char* buffer, std::size_t capacity);

// The name by which reports call standard output.
const char* standard_output_name();

// Run one command line through the command interpreter with the program's standard streams, wait
// for it, ignore its exit status.
void run_command(std::string_view line);

// ---- Files ---------------------------------------------------------------------------------------

using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;

// Both retry read-only on a sharing violation; the input then also lets other processes write it.
enum class Purpose { input, result };

struct Opened {
    Handle handle = no_handle;
    bool read_only = false;  // the read-and-write request was refused; the retry for reading succeeded
    int error = 0;           // the program's error number when opening failed (9, 29, 30, 42, 43)
    int os_code = 0;         // the OS error code to show with it, 0 for none
};

// The name resolved against the current directory, as the system forms it; the bare name when no
// full path can be formed.
std::string full_path(const char* name);

// Open or create `path` for reading and writing without truncating, other processes allowed to read
// only, position at the start; one read-only retry after a refusal of access.
Opened open_file(const std::string& path, Purpose purpose);

// One read request. Returns the bytes read (0 at the end), or -1 with the OS code in `os_code`.
long read_file(Handle handle, char* buffer, std::size_t capacity, int& os_code);

// One write request of the whole span. Returns 0 or the OS error code. A span refused part-way is
// cut off again where the file allows it, so a file never ends in part of a line.
int write_file(Handle handle, std::string_view bytes);

// Set the end of the file at the current position. Returns 0 or the OS error code.
int cut_file(Handle handle);

// Returns 0 or the OS error code.
int close_file(Handle handle);

// The system's own text for an OS error code, ending with the CR LF of a report line.
std::string os_error_text(int os_code);

// ---- Stack walk and symbols ----------------------------------------------------------------------

struct Frame {
    std::string module;       // file name of the module that holds the code address, no directory
    std::uintptr_t offset{};  // the code address as an offset within that module: in a caller, its call
    std::string routine;      // symbol of the routine, empty when unknown
    int line = 0;             // source line of the statement being executed, 0 when unknown
    std::string source;       // source file name, no directory, empty when unknown
};

// Calls `visit` for each active frame of the calling thread, innermost first, starting with the
// caller of walk_stack. Returns false when the walk could not reach the first frame of the thread.
using FrameVisitor = void (*)(const Frame& frame, void* context);
bool walk_stack(FrameVisitor visit, void* context);

}  // namespace platform
