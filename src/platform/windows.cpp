// The platform interface on Windows: wide-character Win32 calls, UTF-8 on the program's side.
#include <windows.h>

#include <float.h>
#include <xmmintrin.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/debug_lines.hpp"
#include "platform/platform.hpp"

namespace platform {

namespace {

// ---- Text at the edge ----------------------------------------------------------------------------

// UTF-8 to UTF-16; false when `text` is not valid UTF-8.
bool to_wide(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n) == n;
}

// UTF-8 to UTF-16, an invalid sequence becoming U+FFFD.
std::wstring wide(std::string_view text) {
    std::wstring out;
    if (text.empty() || text.size() > INT_MAX) return out;
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

// UTF-16 to UTF-8.
std::string narrow(std::wstring_view text) {
    std::string out;
    if (text.empty() || text.size() > INT_MAX) return out;
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// The value of an environment variable, empty when unset.
std::wstring environment(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminating zero when the buffer was too small
    }
}

// ---- Errors --------------------------------------------------------------------------------------

// Maps the code of a refused CreateFileW onto the program's error number; `with_code` says whether
// the report shows the OS text. The input file reports a missing directory as "file not found".
int open_error_number(DWORD os_code, Purpose purpose, bool& with_code) {
    with_code = false;
    switch (os_code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return 9;
        case ERROR_PATH_NOT_FOUND:
            if (purpose == Purpose::input) return 29;
            break;
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
            return 42;
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return 43;
        case ERROR_TOO_MANY_OPEN_FILES:
            return 30;
        default:
            break;
    }
    with_code = true;
    return 30;
}

int os_code_of(DWORD code) { return static_cast<int>(code); }

// ---- Standard streams ----------------------------------------------------------------------------

// The standard handles as inherited, taken once at start-up; a handle that was not open then stays
// null, so that a handle value the program opens later is never taken for a standard stream.
HANDLE standard[3] = {};
bool standard_taken = false;
constexpr DWORD STANDARD_IDS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

HANDLE standard_handle(int which) {
    if (standard_taken) return standard[which];
    const HANDLE h = GetStdHandle(STANDARD_IDS[which]);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

// Writes the whole span; a short write goes on from where it stopped. `written` counts the bytes
// that went out, also when the rest is refused.
int write_all(HANDLE h, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (!bytes.empty()) {
        const DWORD request = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (!WriteFile(h, bytes.data(), request, &n, nullptr)) return os_code_of(GetLastError());
        if (n == 0) return os_code_of(ERROR_WRITE_FAULT);
        bytes.remove_prefix(n);
        written += n;
    }
    return 0;
}

int write_all(HANDLE h, std::string_view bytes) {
    std::size_t written = 0;
    return write_all(h, bytes, written);
}

// A console is written in UTF-16, so that every character of a path or a system text shows as such.
int write_console(HANDLE h, std::wstring_view text) {
    while (!text.empty()) {
        const DWORD request = text.size() > 0x4000 ? 0x4000 : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!WriteConsoleW(h, text.data(), request, &written, nullptr)) return os_code_of(GetLastError());
        if (written == 0) return os_code_of(ERROR_WRITE_FAULT);
        text.remove_prefix(written);
    }
    return 0;
}

// ---- Console interrupt events --------------------------------------------------------------------

// Windows starts a thread of its own for each event. The first to take `decide_lock`, an event's
// handler or the main thread's last hand-over, decides how the process ends: the handler keeps the
// lock until the process has ended, and after the last hand-over an event is never handled.
EventHandler event_handler = nullptr;
HANDLE event_seen = nullptr;  // set when an event has reached the handler
std::mutex decide_lock;
bool handed_over_last = false;  // under decide_lock
thread_local bool on_event_thread = false;

BOOL WINAPI on_console_event(DWORD type) {
    Event event;
    switch (type) {
        case CTRL_C_EVENT:
            event = Event::interrupt;
            break;
        case CTRL_BREAK_EVENT:
            event = Event::break_key;
            break;
        case CTRL_CLOSE_EVENT:
            event = Event::close_window;
            break;
        default:
            return FALSE;  // log-off and shut-down keep the system's handling
    }
    on_event_thread = true;
    decide_lock.lock();  // kept: the handler ends the process
    if (handed_over_last) {
        decide_lock.unlock();
        Sleep(INFINITE);  // the main thread is ending the process
    }
    if (event_seen != nullptr) SetEvent(event_seen);
    event_handler(event);  // ends the process, as Windows requires for the close event
    return TRUE;
}

// A console read cut short by an interrupt event: the handler is about to end the process, so the
// pause must not take the short read for an empty reply and end the run first.
void wait_for_pending_event() {
    constexpr int GRACE_MS = 1000;
    settle_events(GRACE_MS, false);
}

// One console read, as UTF-8: at most `capacity` bytes of whole characters. A Ctrl+Z at the start
// is the end of input, as for a byte read from the console.
long read_console(HANDLE h, char* buffer, std::size_t capacity) {
    constexpr std::size_t MAX_UNITS = 4096;
    wchar_t units[MAX_UNITS + 1];
    // Each UTF-16 unit takes at most 3 bytes; a surrogate pair, 2 units, takes 4.
    std::size_t want = (capacity - 1) / 3;
    if (want > MAX_UNITS) want = MAX_UNITS;
    DWORD got = 0;
    if (!ReadConsoleW(h, units, static_cast<DWORD>(want), &got, nullptr)) {
        wait_for_pending_event();
        return -1;
    }
    if (got == 0) {
        wait_for_pending_event();
        return 0;
    }
    if (units[got - 1] >= 0xD800 && units[got - 1] <= 0xDBFF) {  // complete the pair
        DWORD more = 0;
        if (ReadConsoleW(h, units + got, 1, &more, nullptr)) got += more;
    }
    if (units[0] == 0x1A) return 0;
    const int n = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(got), buffer,
                                      static_cast<int>(capacity), nullptr, nullptr);
    return n > 0 ? n : -1;
}

// ---- Command interpreter -------------------------------------------------------------------------

// Starts `program` with "/c" and the reply on the program's standard streams and waits for it.
bool spawn_and_wait(const std::wstring& program, const std::wstring& reply) {
    std::wstring command_line = L"\"" + program + L"\" /c " + reply;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* slots[] = {&start.hStdInput, &start.hStdOutput, &start.hStdError};
    for (int i = 0; i < 3; ++i) {
        *slots[i] = standard_handle(i);
        if (*slots[i] != nullptr) SetHandleInformation(*slots[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &child))
        return false;
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    return true;
}

// cmd.exe in the directories of PATH, else in the system directory. Unlike a bare name handed to
// CreateProcessW, this never finds a cmd.exe that lies in the current directory.
std::wstring find_cmd() {
    const std::wstring path = environment(L"PATH");
    wchar_t found[MAX_PATH];
    if (!path.empty()) {
        const DWORD n = SearchPathW(path.c_str(), L"cmd.exe", nullptr, MAX_PATH, found, nullptr);
        if (n > 0 && n < MAX_PATH) return found;
    }
    const UINT n = GetSystemDirectoryW(found, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(found, n) + L"\\cmd.exe";
}

// ---- Stack walk ----------------------------------------------------------------------------------

// The program's own file, read at the first traceback: its line table gives the lines of its
// routines. Empty when it cannot be read.
struct OwnImage {
    HMODULE module = nullptr;
    std::string file;
};

const char own_anchor = 0;  // an address inside the program's own module

std::wstring module_path(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

OwnImage read_own_image() {
    OwnImage own;
    constexpr DWORD BY_ADDRESS =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(BY_ADDRESS, reinterpret_cast<LPCWSTR>(&own_anchor), &own.module)) return own;
    const std::wstring path = module_path(own.module);
    if (path.empty()) return own;
    const HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return own;
    constexpr LONGLONG SIZE_LIMIT = 1LL << 30;
    LARGE_INTEGER size{};
    try {
        if (GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < SIZE_LIMIT) {
            own.file.resize(static_cast<std::size_t>(size.QuadPart));
            std::size_t done = 0;
            DWORD got = 0;
            while (done < own.file.size() &&
                   ReadFile(h, own.file.data() + done, static_cast<DWORD>(own.file.size() - done), &got,
                            nullptr) &&
                   got > 0)
                done += got;
            own.file.resize(done);
        }
    } catch (const std::bad_alloc&) {
        own.file.clear();
    }
    CloseHandle(h);
    return own;
}

const OwnImage& own_image() {
    static const OwnImage image = read_own_image();
    return image;
}

// The file name of the module, without its directory.
std::string module_name(HMODULE module) {
    const std::wstring path = module_path(module);
    const std::size_t slash = path.find_last_of(L"\\/");
    return narrow(slash == std::wstring::npos ? std::wstring_view(path)
                                              : std::wstring_view(path).substr(slash + 1));
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------------

void set_floating_point() {
    unsigned int state = 0;
    _controlfp_s(&state, _MCW_EM, _MCW_EM);
    _controlfp_s(&state, _RC_NEAR, _MCW_RC);
    _controlfp_s(&state, _DN_SAVE, _MCW_DN);
    // The same in MXCSR directly: every exception masked, flush-to-zero (bit 15) and
    // denormals-are-zero (bit 6) cleared.
    constexpr unsigned FTZ = 1u << 15;
    constexpr unsigned DAZ = 1u << 6;
    constexpr unsigned MASK_ALL = _MM_MASK_MASK;
    constexpr unsigned ROUNDING = _MM_ROUND_MASK;  // round to nearest is 0
    _mm_setcsr((_mm_getcsr() | MASK_ALL) & ~(FTZ | DAZ | ROUNDING));
}

void reserve_standard_streams() {
    for (int i = 0; i < 3; ++i) {
        HANDLE h = GetStdHandle(STANDARD_IDS[i]);
        if (h == INVALID_HANDLE_VALUE) h = nullptr;
        // A value that names no open handle would be taken by the next file the program opens.
        if (h != nullptr && GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE)
            h = nullptr;
        standard[i] = h;
    }
    standard_taken = true;
}

void install_interrupt_handler(EventHandler handler) {
    event_handler = handler;
    event_seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void settle_events(int grace_ms, bool last) {
    if (on_event_thread) return;
    if (grace_ms > 0 && event_seen != nullptr &&
        WaitForSingleObject(event_seen, static_cast<DWORD>(grace_ms)) == WAIT_OBJECT_0)
        Sleep(INFINITE);                  // the handler ends the process
    std::scoped_lock guard(decide_lock);  // waits for good while a handler runs
    if (last) handed_over_last = true;
}

void wait_for_end() {
    for (;;) Sleep(INFINITE);
}

void exit_process(int status) {
    // Like _exit: no library clean-up, which could wait for a lock the other thread holds.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

// ---- Console streams -----------------------------------------------------------------------------

int write_stream(Stream stream, std::string_view bytes) {
    const HANDLE h = standard_handle(stream == Stream::output ? 1 : 2);
    if (h == nullptr) return os_code_of(ERROR_INVALID_HANDLE);
    if (GetFileType(h) != FILE_TYPE_CHAR) return write_all(h, bytes);
    // The text-mode writer of a character device: every LF becomes CR LF.
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8 + 2);
    for (const char c : bytes) {
        if (c == '\n') text += '\r';
        text += c;
    }
    std::wstring units;
    if (is_console(h) && to_wide(text, units)) return write_console(h, units);
    return write_all(h, text);
}

long read_input(char* buffer, std::size_t capacity) {
    const HANDLE h = standard_handle(0);
    if (h == nullptr || capacity == 0) return 0;
    if (capacity >= 4 && is_console(h)) return read_console(h, buffer, capacity);
    const DWORD request = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (ReadFile(h, buffer, request, &got, nullptr)) return static_cast<long>(got);
    const DWORD code = GetLastError();
    return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF ? 0 : -1;  // a closed pipe ends the input
}

const char* standard_output_name() { return "CONOUT$"; }

void run_command(std::string_view line) {
    const std::wstring reply = wide(line);
    const std::wstring comspec = environment(L"COMSPEC");
    if (!comspec.empty() && spawn_and_wait(comspec, reply)) return;
    const std::wstring cmd = find_cmd();
    if (!cmd.empty()) (void)spawn_and_wait(cmd, reply);
}

// ---- Files ---------------------------------------------------------------------------------------

Path bare_path(const char* name) {
    Path path;
    path.text = name;
    path.wide = wide(name);
    path.length = path.wide.size();
    return path;
}

Path full_path(const char* name) {
    const std::wstring relative = wide(name);
    std::wstring formed(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFullPathNameW(relative.c_str(), static_cast<DWORD>(formed.size()), formed.data(), nullptr);
        if (n == 0) return bare_path(name);
        if (n < formed.size()) {
            formed.resize(n);
            break;
        }
        formed.resize(n);
    }
    // Opened by the very units the system formed; narrowed only to be shown.
    Path path;
    path.text = narrow(formed);
    path.length = formed.size();
    path.wide = std::move(formed);
    return path;
}

Opened open_file(const Path& path, Purpose purpose) {
    Opened result;
    const std::wstring& name = path.wide;
    const auto open = [&](DWORD access, DWORD share) {
        return CreateFileW(name.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE h = open(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT)
            h = open(GENERIC_READ, FILE_SHARE_READ);
        else if (code == ERROR_SHARING_VIOLATION)  // the input lets others write it meanwhile
            h = open(GENERIC_READ,
                     purpose == Purpose::input ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ);
        else
            SetLastError(code);
        result.read_only = h != INVALID_HANDLE_VALUE;
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        bool with_code = false;
        result.read_only = false;
        result.error = open_error_number(code, purpose, with_code);
        result.os_code = with_code ? os_code_of(code) : 0;
        return result;
    }
    LARGE_INTEGER size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size))
        result.size = static_cast<std::uint64_t>(size.QuadPart);
    result.handle = reinterpret_cast<Handle>(h);
    return result;
}

long read_file(Handle handle, char* buffer, std::size_t capacity, int& os_code) {
    const DWORD request = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(handle), buffer, request, &got, nullptr))
        return static_cast<long>(got);
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    os_code = os_code_of(code);
    return -1;
}

int write_file(Handle handle, std::string_view bytes, std::size_t& written) {
    return write_all(reinterpret_cast<HANDLE>(handle), bytes, written);
}

int file_size(Handle handle, std::uint64_t& size) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    if (GetFileType(h) != FILE_TYPE_DISK) return os_code_of(ERROR_INVALID_FUNCTION);
    LARGE_INTEGER got{};
    if (!GetFileSizeEx(h, &got)) return os_code_of(GetLastError());
    size = static_cast<std::uint64_t>(got.QuadPart);
    return 0;
}

// The handle and the new end: both 64-bit integers here, each named at every call.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
int cut_file(Handle handle, std::uint64_t size) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return os_code_of(GetLastError());
    return SetEndOfFile(h) ? 0 : os_code_of(GetLastError());
}

int close_file(Handle handle) {
    return CloseHandle(reinterpret_cast<HANDLE>(handle)) ? 0 : os_code_of(GetLastError());
}

std::string os_error_text(int os_code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(os_code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text != nullptr) message = narrow(std::wstring_view(text, n));
    if (text != nullptr) LocalFree(text);
    if (message.empty()) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<DWORD>(os_code)).ptr;
        message = "Unknown error " + std::string(digits, end);
    }
    if (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0) message += "\r\n";
    return message;
}

// ---- Stack walk and symbols ----------------------------------------------------------------------

bool walk_stack(FrameVisitor visit, void* context) {
    constexpr int MAX_FRAMES = 256;
    CONTEXT registers{};
    RtlCaptureContext(&registers);
    ULONG_PTR stack_low = 0;
    ULONG_PTR stack_high = 0;
    GetCurrentThreadStackLimits(&stack_low, &stack_high);
    const DWORD64 stack_base = stack_high;
    const DWORD64 stack_top = registers.Rsp;  // every address from here to the base is committed

    // The first round unwinds walk_stack's own frame; each later round visits the frame reached.
    for (int round = 0; round <= MAX_FRAMES; ++round) {
        const DWORD64 pc = registers.Rip;
        if (round > 0) {
            if (pc == 0) return true;  // the first frame of the thread has been left
            HMODULE module = nullptr;
            // A return address: the call it returns from lies just before it.
            const DWORD64 call = pc - 1;
            if (!GetModuleHandleExW(
                    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                    reinterpret_cast<LPCWSTR>(call), &module))
                return false;
            Frame frame;
            frame.module = module_name(module);
            const DWORD64 rva = call - reinterpret_cast<DWORD64>(module);
            frame.offset = static_cast<std::uintptr_t>(rva);
            // The function table entry of the code: where its routine begins.
            DWORD64 image = 0;
            const PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(call, &image, nullptr);
            if (entry != nullptr) frame.entry = static_cast<std::uintptr_t>(image + entry->BeginAddress);
            const OwnImage& own = own_image();
            if (module == own.module) {
                lines::SourcePlace place = lines::place_of(own.file, rva);
                frame.source = std::move(place.source);
                frame.line = place.line;
            }
            visit(frame, context);
        }
        DWORD64 image = 0;
        const PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &image, nullptr);
        if (entry != nullptr) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image, pc, entry, &registers, &handler_data, &establisher,
                             nullptr);
        } else {
            // A leaf routine keeps its return address at the top of the stack.
            if (registers.Rsp < stack_top || registers.Rsp + 8 > stack_base) return false;
            registers.Rip = *reinterpret_cast<const DWORD64*>(registers.Rsp);
            registers.Rsp += 8;
        }
        if (registers.Rip != 0 && (registers.Rsp < stack_top || registers.Rsp > stack_base)) return false;
    }
    return false;
}

// ---- Runs over many files -----------------------------------------------------------------------

namespace {

volatile LONG noted_event = 0;

BOOL WINAPI note_console_event(DWORD event) {
    InterlockedExchange(&noted_event, 1);
    // Closing the console ends the process once the handler returns: leave the main thread time to
    // clean up and end it first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4000);
    return TRUE;
}

}  // namespace

bool is_terminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                          &mode) != 0;
}

int terminal_columns(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(
            GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void note_interrupts() { SetConsoleCtrlHandler(note_console_event, TRUE); }

bool interrupted() { return InterlockedCompareExchange(&noted_event, 0, 0) != 0; }

void end_interrupted() {
    ExitProcess(static_cast<UINT>(CONTROL_C_EXIT));  // the status of a console program ended by control-C
}

int open_source(const NativeText& path, Source& source) {
    const HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return os_code_of(GetLastError());
    source = {reinterpret_cast<Handle>(h), GetFileType(h) != FILE_TYPE_DISK};
    return 0;
}

Source standard_input_source() { return {reinterpret_cast<Handle>(GetStdHandle(STD_INPUT_HANDLE)), true}; }

long read_source(const Source& source, char* buffer, std::size_t capacity, int& os_code) {
    const HANDLE h = reinterpret_cast<HANDLE>(source.handle);
    // A pipe is asked how much it holds, in slices an interrupt ends, before a read that would wait.
    const bool pipe = source.stream && GetFileType(h) == FILE_TYPE_PIPE;
    while (pipe) {
        if (interrupted()) {
            os_code = os_code_of(ERROR_OPERATION_ABORTED);
            return -1;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer has gone: the end
            break;  // a pipe that cannot be asked (wine's over a POSIX pipe): the read waits
        }
        if (available > 0) break;
        Sleep(20);
    }
    const long got = read_file(source.handle, buffer, capacity, os_code);
    if (got < 0 && pipe && os_code == os_code_of(ERROR_BROKEN_PIPE)) return 0;
    return got;
}

namespace {

std::wstring joined(const std::wstring& directory, std::wstring_view name) {
    std::wstring path = directory;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += name;
    return path;
}

}  // namespace

int list_directory(const NativeText& directory, EntryVisitor visit, void* context) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(joined(directory, L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(code);  // an empty drive
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD attributes = data.dwFileAttributes;
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        EntryKind kind = EntryKind::file;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            kind = link ? EntryKind::other : EntryKind::directory;  // a link to a directory is not entered
        } else if (link) {                                          // a link counts as the file it leads to
            const DWORD target = GetFileAttributesW(joined(directory, name).c_str());
            kind = target == INVALID_FILE_ATTRIBUTES          ? EntryKind::broken
                   : (target & FILE_ATTRIBUTE_DIRECTORY) == 0 ? EntryKind::file
                                                              : EntryKind::other;
        } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
            kind = EntryKind::other;
        }
        visit(name, kind, context);
    } while (FindNextFileW(find, &data));
    const DWORD code = GetLastError();
    FindClose(find);
    return code == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(code);
}

// A directory is opened too (backup semantics), asking for no access to its contents.
int file_identity(const NativeText& path, FileIdentity& identity) {
    const HANDLE h = CreateFileW(path.empty() ? L"." : path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return os_code_of(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const int code = known ? 0 : os_code_of(GetLastError());
    CloseHandle(h);
    if (known)
        identity = {info.dwVolumeSerialNumber,
                    (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
    return code;
}

int full_device_code(int c_errno) { return c_errno == ENOSPC ? static_cast<int>(ERROR_DISK_FULL) : 0; }

bool is_lasting(int os_code) {
    switch (static_cast<DWORD>(os_code)) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_WRITE_PROTECT:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
            return true;
        default:
            return false;
    }
}

std::string os_reason(int os_code) {
    std::string text = os_error_text(os_code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// ---- Results written whole -----------------------------------------------------------------------
//
// Windows has no file without a name: every result is made under its temporary name, opened without
// leave to delete it, so that remove_leftovers cannot take the file of a live writer.

namespace {

LONG temporary_count = 0;

std::size_t name_start(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

}  // namespace

NativeText temporary_name(const NativeText& path) {
    const std::size_t name = name_start(path);
    const unsigned long count = static_cast<unsigned long>(InterlockedIncrement(&temporary_count)) - 1;
    return path.substr(0, name) + L"." + path.substr(name) + L"." + std::to_wstring(GetCurrentProcessId()) +
           L"-" + std::to_wstring(count) + L".tmp";
}

namespace {

// Whether `name` is a temporary name of a result whose own name is `base`: ".<base>.<n>-<n>.tmp".
bool is_temporary_of(std::wstring_view name, std::wstring_view base) {
    if (name.size() < base.size() + 8 || name[0] != L'.' || name.substr(1, base.size()) != base) return false;
    std::wstring_view rest = name.substr(1 + base.size());
    if (rest[0] != L'.' || !rest.ends_with(L".tmp")) return false;
    rest = rest.substr(1, rest.size() - 5);
    const std::size_t dash = rest.find(L'-');
    const auto digits = [](std::wstring_view text) {
        return !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring_view::npos;
    };
    return dash != std::wstring_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

}  // namespace

int begin_result(const NativeText& path, Result& result) {
    abandon_result(result);
    result.path = path;
    for (;;) {
        std::wstring name = temporary_name(path);
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS) continue;  // a name of an ended process with this number
            return os_code_of(code);
        }
        result.handle = reinterpret_cast<Handle>(h);
        result.temporary = std::move(name);
        return 0;
    }
}

// Held open with leave for the other part to read and write it, never to delete it.
int begin_result_by_name(const NativeText& path, Result& result) {
    abandon_result(result);
    result.path = path;
    for (;;) {
        std::wstring name = temporary_name(path);
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS) continue;  // a name of an ended process with this number
            return os_code_of(code);
        }
        result.handle = reinterpret_cast<Handle>(h);
        result.temporary = std::move(name);
        return 0;
    }
}

int append_result(Result& result, std::string_view bytes) {
    std::size_t written = 0;
    return write_all(reinterpret_cast<HANDLE>(result.handle), bytes, written);
}

int commit_result(Result& result) {
    const HANDLE h = reinterpret_cast<HANDLE>(result.handle);
    result.handle = no_handle;
    int code = CloseHandle(h) ? 0 : os_code_of(GetLastError());
    if (code == 0 && !MoveFileExW(result.temporary.c_str(), result.path.c_str(), MOVEFILE_REPLACE_EXISTING))
        code = os_code_of(GetLastError());
    if (code != 0) DeleteFileW(result.temporary.c_str());
    result.temporary.clear();
    return code;
}

void abandon_result(Result& result) {
    if (result.handle != no_handle) CloseHandle(reinterpret_cast<HANDLE>(result.handle));
    if (!result.temporary.empty()) DeleteFileW(result.temporary.c_str());
    result.handle = no_handle;
    result.temporary.clear();
}

void remove_leftovers(const NativeText& path) {
    struct Sweep {
        std::wstring directory, base;
    };
    const std::size_t name = name_start(path);
    Sweep sweep{name == 0 ? std::wstring(L".") : path.substr(0, name), path.substr(name)};
    (void)list_directory(
        sweep.directory,
        [](NativeView entry, EntryKind kind, void* context) {
            const Sweep& s = *static_cast<const Sweep*>(context);
            // A live writer's file refuses the deletion: it was opened without leave to delete it.
            if (kind == EntryKind::file && is_temporary_of(entry, s.base))
                DeleteFileW(joined(s.directory, entry).c_str());
        },
        &sweep);
}

}  // namespace platform
