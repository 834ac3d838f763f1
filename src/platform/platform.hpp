// The one interface between pycnova and the operating system.
//
// Everything here speaks plain C++ types: byte spans, an int OS error code (errno or GetLastError),
// an opaque file handle. A call returns what it saw and never prints; the caller turns a failure into
// the fatal report. linux.cpp and windows.cpp implement it; nothing else includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// The hand-over from the main thread to the event thread. Returns only when no event arrived before
// the call, nor within `grace_ms` after it: an event that did is handed to the handler, which ends the
// process, and the call never returns. After a hand-over with `last`, no event is handed to the
// handler any more: the caller goes on to end the process itself. On the event thread, and after a
// `last` hand-over, it returns at once.
void settle_events(int grace_ms, bool last);

// Blocks the calling thread until another thread ends the process.
[[noreturn]] void wait_for_end();

[[noreturn]] void exit_process(int status);

// ---- Console streams -----------------------------------------------------------------------------

enum class Stream { output, error };

// One write request of the whole span; a console device gets the text-mode LF -> CR LF translation
// where the platform has one. Returns 0, or the OS error code of the refusal.
[[nodiscard]] int write_stream(Stream stream, std::string_view bytes);

// One read request from standard input. Returns the bytes read (0 at the end of input), or -1 when the
// read failed. A terminal that hung up first waits a moment for the event of its closing, so that the
// pause does not take the hang-up for the end of input.
[[nodiscard]] long read_input(char* buffer, std::size_t capacity);

// The name by which reports call standard output.
[[nodiscard]] const char* standard_output_name();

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
    std::uint64_t size = 0;  // the size of a disk file as it was opened
};

// A path as the system formed it. `text` is shown in reports (UTF-8); `length` counts the system's
// own characters (code points on POSIX, UTF-16 units on Windows); `wide` is what Windows opens,
// exactly as it formed it (unused on POSIX, which opens `text`).
struct Path {
    std::string text;
    std::size_t length = 0;
    std::wstring wide;
};

// The name resolved against the current directory, as the system forms it; the bare name when no
// full path can be formed.
[[nodiscard]] Path full_path(const char* name);

// The bare name as a path of its own, opened relative to the current directory.
[[nodiscard]] Path bare_path(const char* name);

// Open or create `path` for reading and writing without truncating, other processes allowed to read
// only, position at the start; one read-only retry after a refusal of access. An input that is not a
// regular file (a pipe, a device) is opened for reading only, so that the end of its writer is seen.
// The open may block (a pipe without a writer yet).
[[nodiscard]] Opened open_file(const Path& path, Purpose purpose);

// One read request. Returns the bytes read (0 at the end), or -1 with the OS code in `os_code`.
[[nodiscard]] long read_file(Handle handle, char* buffer, std::size_t capacity, int& os_code);

// One write request of the whole span. Returns 0 or the OS error code; `written` counts the bytes
// that went out, also when the rest was refused. A write that takes nothing is a refusal.
[[nodiscard]] int write_file(Handle handle, std::string_view bytes, std::size_t& written);

// The size of a disk file; any other kind of file gives an OS error code. Returns 0 or the code.
[[nodiscard]] int file_size(Handle handle, std::uint64_t& size);

// Set the end of the file at `size`. Returns 0 or the OS error code.
[[nodiscard]] int cut_file(Handle handle, std::uint64_t size);

// Returns 0 or the OS error code.
[[nodiscard]] int close_file(Handle handle);

// The system's own text for an OS error code, ending with the CR LF of a report line.
[[nodiscard]] std::string os_error_text(int os_code);

// ---- Stack walk and symbols ----------------------------------------------------------------------

struct Frame {
    std::string module;       // file name of the module that holds the code address, no directory
    std::uintptr_t offset{};  // the code address as an offset within that module: in a caller, its call
    std::uintptr_t entry{};   // run-time address of the start of the routine that holds the code, as the
                              // unwind information gives it; 0 when unknown
    int line = 0;             // source line of the statement being executed, 0 when unknown
    std::string source;       // source file name, no directory, empty when unknown
};

// Calls `visit` for each active frame of the calling thread, innermost first, starting with the
// caller of walk_stack. Returns false when the walk could not reach the first frame of the thread.
using FrameVisitor = void (*)(const Frame& frame, void* context);
[[nodiscard]] bool walk_stack(FrameVisitor visit, void* context);

// ---- Runs over many files -----------------------------------------------------------------------

// Whether `stream` is a terminal (a console on Windows).
[[nodiscard]] bool is_terminal(Stream stream);

// The width in columns of the terminal (the console window) `stream` shows on, as it is now; 0 when
// it is none or does not say.
[[nodiscard]] int terminal_columns(Stream stream);

// From now on an interrupt (interrupt key, break key, hang-up, termination request) does not end
// the process: it is only noted, for interrupted() to tell. The caller cleans up and then ends the
// process with end_interrupted().
void note_interrupts();
[[nodiscard]] bool interrupted();

// Ends the process as the noted interrupt would have ended it.
[[noreturn]] void end_interrupted();

// A file name in the system's own characters: bytes on Linux, UTF-16 units on Windows.
using NativeChar = std::filesystem::path::value_type;
inline constexpr NativeChar native_separator = std::filesystem::path::preferred_separator;
using NativeText = std::basic_string<NativeChar>;
using NativeView = std::basic_string_view<NativeChar>;

// An input of a run, opened for reading only. A stream (a pipe, a device, a terminal: anything but
// a regular file) is read as it comes, and its reads wait in slices that a noted interrupt ends.
struct Source {
    Handle handle = no_handle;
    bool stream = false;
};

// Opens `path` for reading without waiting, also for a named pipe that has no writer yet (the wait
// is in the reads); a terminal opened so does not become the process's own. Returns 0 or the OS
// error code.
[[nodiscard]] int open_source(const NativeText& path, Source& source);

// Standard input as a source, read as a stream; it is not closed.
[[nodiscard]] Source standard_input_source();

// One read request. Returns the bytes read (0 at the end), or -1 with the OS code in `os_code`; a
// stream's wait for bytes ends within a tenth of a second once an interrupt is noted, as a failed read
// (interrupted() tells it apart).
[[nodiscard]] long read_source(const Source& source, char* buffer, std::size_t capacity, int& os_code);

// What a directory entry is: a regular file (also through a symbolic link), a directory entered
// by its own name (not through a link), a symbolic link that leads nowhere (or an entry the system
// could not examine), or anything else (a link to a directory, a pipe, a device, a socket).
enum class EntryKind { file, directory, broken, other };

// Calls `visit` for each entry of `directory` but "." and "..", in the order the system lists them.
// Returns 0, or the OS error code of the failure to open or read the directory.
using EntryVisitor = void (*)(NativeView name, EntryKind kind, void* context);
[[nodiscard]] int list_directory(const NativeText& directory, EntryVisitor visit, void* context);

// What tells one file from every other on the system, however its path is spelled or linked:
// the device and the inode on POSIX, the volume and the file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file or directory `path` leads to, links followed. Returns 0 or the OS code
// (the path leads nowhere, or cannot be examined).
[[nodiscard]] int file_identity(const NativeText& path, FileIdentity& identity);

// Whether a failure to write a result with `os_code` will meet every later result as well: no
// space left, a read-only file system, the result's directory gone.
[[nodiscard]] bool is_lasting(int os_code);

// The OS code of a C library errno value that says the device is full (no space left, or over the
// quota), 0 for any other: for a library that reports a failed write only by its own status and
// leaves the cause in errno (the NetCDF library's HDF5 files).
[[nodiscard]] int full_device_code(int c_errno);

// The system's own text for an OS error code, without a line end: "No space left on device".
[[nodiscard]] std::string os_reason(int os_code);

// ---- Results written whole -----------------------------------------------------------------------
//
// A result appears under its name only when complete, replacing an earlier file in one step, and
// its bytes are written once. They go to a file without a name where the system has them (Linux:
// O_TMPFILE), linked under the name when complete; where a file of that name is there already, it
// is linked under a temporary name and renamed over it. Elsewhere the file is made under the
// temporary name and renamed into place. The temporary name is the result's own with a dot before
// it and ".<process>-<count>.tmp" after it, in the same directory: ".a.out.csv.4711-0.tmp". Its
// writer holds it (a lock, an open file that cannot be deleted) while it lives, so that a later run
// can tell a temporary file left by a process that ended and remove it (remove_leftovers).

struct Result {
    Handle handle = no_handle;
    NativeText path;       // the name it gets
    NativeText temporary;  // the temporary name it has; empty while it has none
};

// Starts a result to be named `path`. Returns 0 or the OS code of the failure to make the file.
[[nodiscard]] int begin_result(const NativeText& path, Result& result);

// Appends `bytes`. Returns 0 or the OS code; the result is to be abandoned then.
[[nodiscard]] int append_result(Result& result, std::string_view bytes);

// Gives the complete file its name. Returns 0, or the OS code after the file was abandoned (the
// name then keeps what it had).
[[nodiscard]] int commit_result(Result& result);

// Removes the unfinished file; the name keeps what it had. Does nothing for a result not begun.
void abandon_result(Result& result);

// Writes `bytes` as the whole file `path`: begin, append and commit. Returns 0 or the OS code;
// `made` tells whether the file was made (the failure came in writing or naming it).
[[nodiscard]] int write_result(const NativeText& path, std::string_view bytes, bool& made);

// Starts a result to be named `path` whose bytes another part writes by the file's name (a library
// that opens, writes and closes the file itself): an empty file under a temporary name by the rule
// above (result.temporary), held while this process lives, whatever the other part opens and closes.
// The other part opens it for writing and truncates it, never replaces it; commit_result then names
// it and abandon_result removes it. Returns 0 or the OS code of the failure to make the file.
[[nodiscard]] int begin_result_by_name(const NativeText& path, Result& result);

// A temporary name of `path` by the rule above, for a file that is made by its name elsewhere.
[[nodiscard]] NativeText temporary_name(const NativeText& path);

// Removes the temporary files of `path` whose writers have ended: those a killed run left.
void remove_leftovers(const NativeText& path);

}  // namespace platform
