// The platform interface on Linux: POSIX calls together with Linux's own (signalfd, getdents64,
// O_TMPFILE, dl_iterate_phdr, /proc/self), so this file is for Linux and no other system.
#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "platform/debug_lines.hpp"
#include "platform/platform.hpp"

extern char** environ;

namespace platform {

namespace {

// Maps the errno of a refused open onto the program's error number; `with_code` says whether the
// report shows the OS text. The input file reports a missing directory as "file not found".
int open_error_number(int os_code, Purpose purpose, bool& with_code) {
    with_code = false;
    switch (os_code) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 9;
        case ENOENT:
            if (purpose == Purpose::input) return 29;
            break;
        case ENXIO:
        case ENODEV:
            return 42;
        case ENAMETOOLONG:
            return 43;
        case EMFILE:
        case ENFILE:
            return 30;
        default:
            break;
    }
    with_code = true;
    return 30;
}

// Writes the whole span; a short write goes on from where it stopped. `written` counts the bytes
// that went out, also when the rest is refused.
int write_all(int fd, std::string_view bytes, std::size_t& written) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    written = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // nothing taken: asking again would loop for ever
        p += n;
        left -= static_cast<std::size_t>(n);
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// ---- Console interrupt events ----------------------------------------------------------------
//
// The events are blocked in every thread and stay pending until one side claims the decision of how
// the run ends: the event thread, woken when an event becomes pending (a poll of a signalfd, which
// takes nothing), or the main thread at a hand-over (the next prompt, the stop, a fatal report).
// The claim is one compare-and-swap on `decision`, so exactly one side decides, and neither waits on
// the other. An event still pending at a hand-over is left to the event thread: an event that
// arrived first always wins, and once the event thread has claimed one, the main thread only waits
// for the end of the process.

constexpr int EVENT_SIGNALS[] = {SIGINT, SIGQUIT, SIGHUP};  // in the order of Event
EventHandler event_handler = nullptr;
sigset_t event_set;                 // the events taken by the event thread
int event_fd = -1;                  // signalfd of event_set: readable while one of them is pending
bool event_thread_running = false;  // set by the main thread before the thread starts
thread_local bool on_event_thread = false;

enum Decision : int { OPEN, BY_EVENT, BY_MAIN };
std::atomic<int> decision{OPEN};

// Whether one of the events is pending, not yet taken by anyone.
bool event_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int s : EVENT_SIGNALS)
        if (sigismember(&event_set, s) == 1 && sigismember(&pending, s) == 1) return true;
    return false;
}

// Waits at most `ms` milliseconds (-1: for ever) for an event to become pending.
void wait_for_pending(int ms) {
    pollfd ready{event_fd, POLLIN, 0};
    while (::poll(&ready, 1, ms) < 0 && errno == EINTR) {}
}

// Claims the decision for `side`; false when the other side holds it.
bool claim(Decision side) {
    int expected = OPEN;
    return decision.compare_exchange_strong(expected, side) || expected == side;
}

void* event_thread(void*) {
    on_event_thread = true;
    for (;;) {
        wait_for_pending(-1);
        if (!event_pending()) continue;
        if (!claim(BY_EVENT)) wait_for_end();  // the main thread has ended the run; it ends the process
        siginfo_t info{};
        const int signal = sigwaitinfo(&event_set, &info);
        for (int e = 0; e < 3; ++e)
            if (EVENT_SIGNALS[e] == signal) event_handler(static_cast<Event>(e));  // ends the process
    }
}

// Starts the event thread, once, before the main thread makes its first call that can wait for ever
// (a read of the terminal or a pipe, a command at the pause, a pipe or device as a file) or hands an
// event over. Until then an event stays pending, and every hand-over looks for it: a run that never
// waits, such as one with its input at its end, creates no thread at all.
void start_event_thread() {
    if (event_thread_running || event_fd < 0) return;
    event_thread_running = true;  // before the thread, which reads it too
    pthread_t id;
    if (pthread_create(&id, nullptr, event_thread, nullptr) == 0)
        pthread_detach(id);
    else
        event_thread_running = false;
}

// Whether a call on `fd` for `events` (POLLIN, POLLOUT) would return at once; else the event thread
// must be there before it is made.
void before_waiting(int fd, short events) {
    if (event_thread_running) return;
    pollfd ready{fd, events, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & (events | POLLHUP | POLLERR | POLLNVAL)) == 0)
        start_event_thread();
}

// Whether a terminal stream ended by the terminal's hang-up. A read or write at the hang-up fails with
// EIO while the terminal still answers; one made after it also finds the terminal refusing its
// settings with EIO.
bool hung_up(int fd, bool failed) {
    termios settings{};
    const bool terminal = tcgetattr(fd, &settings) == 0;
    const bool hung = !terminal && errno == EIO;
    return failed ? terminal || hung : hung;
}

// How long the pause waits, after a terminal's hang-up, for the event of the window closing.
constexpr int HANG_UP_GRACE_MS = 1000;

// The number of code points of a UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
        std::size_t j = 1;
        while (j < length && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80)
            ++j;
        i += j == length ? length : 1;
    }
    return count;
}

bool spawn_and_wait(const char* program, bool search, std::string_view line) {
    const std::string command(line);
    char dash_c[] = "-c";
    char* argv[] = {const_cast<char*>(program), dash_c, const_cast<char*>(command.c_str()), nullptr};

    // The child starts with an empty signal mask and default dispositions for the events.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : EVENT_SIGNALS) sigaddset(&defaults, s);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = search ? posix_spawnp(&pid, program, nullptr, &attr, argv, environ)
                          : posix_spawn(&pid, program, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return true;
}

}  // namespace

void set_floating_point() {
    std::fesetround(FE_TONEAREST);
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
#endif
#if defined(__x86_64__) || defined(__i386__)
    // Mask every exception; clear flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    constexpr unsigned FTZ = 1u << 15;
    constexpr unsigned DAZ = 1u << 6;
    _mm_setcsr((_mm_getcsr() | _MM_MASK_MASK) & ~(FTZ | DAZ));
#endif
}

void reserve_standard_streams() {
    // One poll of the three descriptors tells which are closed (POLLNVAL), where a fcntl each would
    // take three system calls.
    pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const bool polled = ::poll(streams, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool closed =
            polled ? (streams[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        if (!closed) continue;
        // Opened for reading only: a write to a stream that was closed stays refused. Without a
        // /dev/null, a descriptor of the root directory that can neither be read nor written.
        int held = ::open("/dev/null", O_RDONLY);
#ifdef O_PATH
        if (held < 0) held = ::open("/", O_PATH);
#endif
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    // A standard stream whose reader has gone refuses the write (EPIPE), which is reported like any
    // other refusal, instead of ending the process without a report. Commands started at the pause
    // get the default action back.
    (void)::signal(SIGPIPE, SIG_IGN);
}

void install_interrupt_handler(EventHandler handler) {
    event_handler = handler;
    sigemptyset(&event_set);
    for (int s : EVENT_SIGNALS) {
        // An event that was ignored when the program started stays ignored (nohup and the like).
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&event_set, s);
    }
    // Blocked in every thread, from here on: an event stays pending until the event thread takes it.
    pthread_sigmask(SIG_BLOCK, &event_set, nullptr);
    event_fd = signalfd(-1, &event_set, SFD_CLOEXEC);
}

void settle_events(int grace_ms, bool last) {
    if (event_fd < 0 || on_event_thread || decision.load() == BY_MAIN) return;
    if (grace_ms > 0) wait_for_pending(grace_ms);
    if (decision.load() == BY_EVENT || event_pending()) {
        start_event_thread();
        wait_for_end();  // the event thread ends the process
    }
    if (last && !claim(BY_MAIN)) wait_for_end();
}

void wait_for_end() {
    for (;;) ::pause();
}

void exit_process(int status) { ::_exit(status); }

int write_stream(Stream stream, std::string_view bytes) {
    const int fd = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
    before_waiting(fd, POLLOUT);
    std::size_t written = 0;
    const int os_code = write_all(fd, bytes, written);
    if (os_code != 0 && hung_up(fd, true)) settle_events(HANG_UP_GRACE_MS, false);
    return os_code;
}

long read_input(char* buffer, std::size_t capacity) {
    for (;;) {
        before_waiting(STDIN_FILENO, POLLIN);
        const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (hung_up(STDIN_FILENO, n < 0)) settle_events(HANG_UP_GRACE_MS, false);
        return n < 0 ? -1 : 0;
    }
}

const char* standard_output_name() { return "/dev/stdout"; }

void run_command(std::string_view line) {
    start_event_thread();  // the command may run for ever
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && shell[0] != '\0' && spawn_and_wait(shell, false, line)) return;
    (void)spawn_and_wait("sh", true, line);
}

Path bare_path(const char* name) {
    Path path;
    path.text = name;
    path.length = code_points(path.text);
    return path;
}

Path full_path(const char* name) {
    std::string dir(256, '\0');
    for (;;) {
        if (::getcwd(dir.data(), dir.size()) != nullptr) break;
        if (errno != ERANGE) return bare_path(name);  // no current directory to join with
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    if (dir.empty() || dir.back() != '/') dir += '/';
    return bare_path((dir + name).c_str());
}

Opened open_file(const Path& path, Purpose purpose) {
    Opened result;
    constexpr mode_t MODE = 0666;
    const char* name = path.text.c_str();
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    struct stat found {};
    // A pipe or a device as the input is opened for reading only: were the program a writer of its
    // own, it would never see the end of the data.
    if (purpose == Purpose::input && ::stat(name, &found) == 0 && !S_ISREG(found.st_mode) &&
        !S_ISDIR(found.st_mode)) {
        flags = O_RDONLY | O_CLOEXEC;
        start_event_thread();  // opening a pipe for reading waits for its writer
    }
    int fd = ::open(name, flags, MODE);
    if (fd < 0 && (flags & O_RDWR) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(name, O_RDONLY | O_CREAT | O_CLOEXEC, MODE);
        result.read_only = fd >= 0;
    }
    if (fd < 0) {
        bool with_code = false;
        const int code = errno;
        result.error = open_error_number(code, purpose, with_code);
        result.os_code = with_code ? code : 0;
        return result;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // Linux opens a directory for reading
        ::close(fd);
        result.read_only = false;
        result.error = 9;
        return result;
    }
    if (S_ISREG(st.st_mode))
        result.size = static_cast<std::uint64_t>(st.st_size);
    else
        start_event_thread();  // a read or write of a pipe or a device can wait for ever
    result.handle = fd;
    return result;
}

long read_file(Handle handle, char* buffer, std::size_t capacity, int& os_code) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle), buffer, capacity);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            os_code = errno;
            return -1;
        }
    }
}

int write_file(Handle handle, std::string_view bytes, std::size_t& written) {
    return write_all(static_cast<int>(handle), bytes, written);
}

int file_size(Handle handle, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return ESPIPE;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int cut_file(Handle handle, std::uint64_t size) {
    return ::ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int close_file(Handle handle) { return ::close(static_cast<int>(handle)) == 0 ? 0 : errno; }

std::string os_error_text(int os_code) {
    char text[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* message = strerror_r(os_code, text, sizeof text);
#else
    const char* message = strerror_r(os_code, text, sizeof text) == 0 ? text : "Unknown error";
#endif
    return std::string(message) + "\r\n";
}

// ---- Stack walk and symbols ----------------------------------------------------------------------

namespace {

// More frames than the lines one report can hold, so a deeper stack always fills the report.
constexpr std::size_t FRAME_CAPACITY = 256;

// The code addresses of a walk, collected first: the unwinder's callback neither allocates nor
// looks anything up.
struct RawWalk {
    std::uintptr_t address[FRAME_CAPACITY];  // the instruction being executed in each frame
    std::size_t count = 0;
    bool skipped_own = false;  // walk_stack's own frame is not shown
    bool reached_end = false;  // the outermost frame's caller was found to be none (address 0)
};

// One frame of the unwinder's walk: its code address is kept for the look-ups after the walk.
_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* arg) {
    RawWalk& walk = *static_cast<RawWalk*>(arg);
    if (!walk.skipped_own) {
        walk.skipped_own = true;
        return _URC_NO_REASON;
    }
    int before_instruction = 0;
    const std::uintptr_t pc = _Unwind_GetIPInfo(context, &before_instruction);
    if (pc == 0) {
        walk.reached_end = true;
        return _URC_NO_REASON;
    }
    if (walk.count == FRAME_CAPACITY) return _URC_NORMAL_STOP;
    // A return address points after its call: the call itself, one byte back, is what is executing.
    // Only a frame interrupted by a signal holds the address of its own next instruction.
    walk.address[walk.count++] = before_instruction != 0 ? pc : pc - 1;
    return _URC_NO_REASON;
}

// The file name of a path, without its directory.
std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The loaded module that holds a code address: its load bias (run-time address less the address
// it was linked at) and its file path, empty for the program itself.
struct Module {
    std::uintptr_t address = 0;
    bool found = false;
    std::uintptr_t bias = 0;
    const char* path = "";
};

int find_module(dl_phdr_info* info, std::size_t, void* arg) {
    Module& m = *static_cast<Module*>(arg);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && m.address >= start && m.address - start < segment.p_memsz) {
            m.found = true;
            m.bias = info->dlpi_addr;
            m.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            return 1;
        }
    }
    return 0;
}

Module module_of(std::uintptr_t address) {
    Module m;
    m.address = address;
    ::dl_iterate_phdr(find_module, &m);
    return m;
}

// The program's own file, mapped at the first traceback: its name and its line table. The file is
// the one the process runs, whatever argv[0] says and wherever it was started from.
struct OwnFile {
    std::string name;
    std::string_view contents;  // empty when it cannot be read
};

OwnFile map_own_file() {
    constexpr const char* SELF = "/proc/self/exe";
    OwnFile own;
    char target[4096];
    const ssize_t n = ::readlink(SELF, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        own.name = base_name(target);
    }
    const int fd = ::open(SELF, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return own;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) own.contents = {static_cast<const char*>(at), size};  // mapped for good
    }
    ::close(fd);
    return own;
}

// Module, offset and routine of one code address; in the program's own module also line and source.
Frame describe(std::uintptr_t address) {
    Frame frame;
    frame.offset = address;
    // The unwinder's own look-up: where its information on the code at the address begins.
    frame.entry =
        reinterpret_cast<std::uintptr_t>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(address)));
    const Module module = module_of(address);
    if (!module.found) return frame;
    // The address as the module's file and its debug information know it, which addr2line finds.
    frame.offset = address - module.bias;
    static const Module own_module = module_of(reinterpret_cast<std::uintptr_t>(&walk_stack));
    if (module.bias != own_module.bias || std::strcmp(module.path, own_module.path) != 0) {
        frame.module = base_name(module.path);
        return frame;
    }
    static const OwnFile own = map_own_file();
    frame.module = own.name;
    lines::SourcePlace place = lines::place_of(own.contents, frame.offset);
    frame.source = std::move(place.source);
    frame.line = place.line;
    return frame;
}

}  // namespace

// Kept out of line: the walk's first frame is walk_stack's own, which the block leaves out.
[[gnu::noinline]] bool walk_stack(FrameVisitor visit, void* context) {
    RawWalk walk;
    const _Unwind_Reason_Code end = _Unwind_Backtrace(collect_frame, &walk);
    try {
        for (std::size_t i = 0; i < walk.count; ++i) visit(describe(walk.address[i]), context);
    } catch (const std::bad_alloc&) {
        return false;  // no memory for the names: the block ends here
    }
    // The unwinder also stops, without an error, at code it has no unwind information for.
    return end == _URC_END_OF_STACK && walk.reached_end;
}

// ---- Runs over many files -----------------------------------------------------------------------

namespace {

constexpr int NOTED_SIGNALS[] = {SIGINT, SIGHUP, SIGTERM};
// Set by the handler and read by every thread (a stream's reads ask for it): a lock-free atomic,
// which a signal handler may store to.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_signal(int signal) { noted_signal.store(signal, std::memory_order_relaxed); }

}  // namespace

bool is_terminal(Stream stream) { return ::isatty(stream == Stream::output ? 1 : 2) == 1; }

int terminal_columns(Stream stream) {
    struct winsize size {};
    if (::ioctl(stream == Stream::output ? 1 : 2, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void note_interrupts() {
    for (const int s : NOTED_SIGNALS) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
}

bool interrupted() { return noted_signal.load(std::memory_order_relaxed) != 0; }

void end_interrupted() {
    const int noted = noted_signal.load(std::memory_order_relaxed);
    const int s = noted != 0 ? noted : SIGINT;
    (void)::signal(s, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    (void)::raise(s);
    // Reached only where the signal could not end the process; cppcheck takes raise() as noreturn.
    // cppcheck-suppress unreachableCode
    ::_exit(128 + s);
}

int open_source(const NativeText& path, Source& source) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return code;
    }
    source.handle = fd;
    source.stream = !S_ISREG(status.st_mode);
    // A stream is read without O_NONBLOCK: its reads wait in poll first, where an interrupt ends
    // them. A regular file's reads never wait, with or without it.
    if (source.stream)
        if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
            (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

Source standard_input_source() { return {0, true}; }

long read_source(const Source& source, char* buffer, std::size_t capacity, int& os_code) {
    // A named pipe without a writer yet is neither readable nor hung up: poll waits for either.
    pollfd ready{static_cast<int>(source.handle), POLLIN, 0};
    while (source.stream) {
        if (interrupted()) {
            os_code = EINTR;
            return -1;
        }
        const int n = ::poll(&ready, 1, 100);
        if (n > 0) break;
        if (n < 0 && errno != EINTR) {
            os_code = errno;
            return -1;
        }
    }
    return read_file(source.handle, buffer, capacity, os_code);
}

namespace {

EntryKind kind_of(int directory, const char* name, unsigned char type) {
    struct stat status {};
    if (type == DT_UNKNOWN) {  // a file system that does not tell: asked without following a link
        if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::broken;
        if (S_ISDIR(status.st_mode)) return EntryKind::directory;
        if (S_ISREG(status.st_mode)) return EntryKind::file;
        if (!S_ISLNK(status.st_mode)) return EntryKind::other;
        type = DT_LNK;
    }
    if (type == DT_REG) return EntryKind::file;
    if (type == DT_DIR) return EntryKind::directory;
    if (type != DT_LNK) return EntryKind::other;
    // A link counts as the regular file it leads to; a link to a directory is not entered.
    if (::fstatat(directory, name, &status, 0) != 0) return EntryKind::broken;
    return S_ISREG(status.st_mode) ? EntryKind::file : EntryKind::other;
}

}  // namespace

// The entries straight from getdents64, a block at a time: no stream of the C library, whose
// opening asks the system twice more per directory.
int list_directory(const NativeText& directory, EntryVisitor visit, void* context) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    alignas(8) char block[32768];
    int code = 0;
    for (;;) {
        const ssize_t got = ::getdents64(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            code = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            visit(name, kind_of(fd, entry->d_name, entry->d_type), context);
        }
    }
    ::close(fd);
    return code;
}

int file_identity(const NativeText& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.empty() ? "." : path.c_str(), &status) != 0) return errno;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return 0;
}

int full_device_code(int c_errno) { return c_errno == ENOSPC || c_errno == EDQUOT ? c_errno : 0; }

bool is_lasting(int os_code) {
    return os_code == ENOSPC || os_code == EDQUOT || os_code == EROFS || os_code == ENOENT ||
           os_code == ENOTDIR;
}

std::string os_reason(int os_code) {
    std::string text = os_error_text(os_code);
    text.resize(text.size() - 2);  // the CR LF of the report line
    return text;
}

// ---- Results written whole -----------------------------------------------------------------------

namespace {

std::atomic<unsigned long> temporary_count{0};

// The directory of `path` as open(2) takes it.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// What a temporary name of `path` starts with: the directory, a dot and the name, a dot.
std::string temporary_prefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".";
}

}  // namespace

NativeText temporary_name(const NativeText& path) {
    return temporary_prefix(path) + std::to_string(::getpid()) + "-" +
           std::to_string(temporary_count.fetch_add(1)) + ".tmp";
}

namespace {

// Whether `name` is a temporary name of a result whose own name is `base`: ".<base>.<n>-<n>.tmp".
bool is_temporary_of(std::string_view name, std::string_view base) {
    if (name.size() < base.size() + 8 || name[0] != '.' || name.substr(1, base.size()) != base) return false;
    std::string_view rest = name.substr(1 + base.size());
    if (rest[0] != '.' || !rest.ends_with(".tmp")) return false;
    rest = rest.substr(1, rest.size() - 5);
    const std::size_t dash = rest.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

// Links the unnamed file `fd` under `name`.
bool link_unnamed(int fd, const std::string& name) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Closes the named result; a failed close means its bytes may not all have gone: the name goes too.
int close_named(Result& result) {
    const int fd = static_cast<int>(result.handle);
    result.handle = no_handle;
    result.temporary.clear();
    if (::close(fd) == 0) return 0;
    const int code = errno;
    ::unlink(result.path.c_str());
    return code;
}

}  // namespace

int begin_result(const NativeText& path, Result& result) {
    abandon_result(result);
    result.path = path;
#ifdef O_TMPFILE
    const int unnamed = ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        result.handle = unnamed;
        return 0;
    }
    // A kernel or file system without unnamed files says so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
    for (;;) {
        std::string name = temporary_name(path);
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // a name of an ended process with this number
            return errno;
        }
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        result.handle = fd;
        result.temporary = std::move(name);
        return 0;
    }
}

namespace {

// Whether a lock of an open file (fcntl's, OFD) is held on the file `fd`: what holds a result that
// another part writes by its name.
bool held_by_name(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

// The lock belongs to this open file, so the other part's own opening and closing of the file
// leaves it held (a classic fcntl lock would go with the first close of any descriptor). It is
// fcntl's and not flock's, which the other part may take for itself (the HDF5 library does).
int begin_result_by_name(const NativeText& path, Result& result) {
    abandon_result(result);
    result.path = path;
    for (;;) {
        std::string name = temporary_name(path);
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // a name of an ended process with this number
            return errno;
        }
        // Open for reading, the file takes a shared lock, which a test for an exclusive one meets.
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        (void)::fcntl(fd, F_OFD_SETLK, &lock);
        result.handle = fd;
        result.temporary = std::move(name);
        return 0;
    }
}

int append_result(Result& result, std::string_view bytes) {
    std::size_t written = 0;
    return write_all(static_cast<int>(result.handle), bytes, written);
}

int commit_result(Result& result) {
    const int fd = static_cast<int>(result.handle);
    if (result.temporary.empty()) {
        if (link_unnamed(fd, result.path)) return close_named(result);
        if (errno != EEXIST) {
            const int code = errno;
            abandon_result(result);
            return code;
        }
        // An earlier file has the name: the bytes get a temporary name, held, and replace it.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        for (;;) {
            std::string name = temporary_name(result.path);
            if (link_unnamed(fd, name)) {
                result.temporary = std::move(name);
                break;
            }
            if (errno != EEXIST) {
                const int code = errno;
                abandon_result(result);
                return code;
            }
        }
    }
    if (::rename(result.temporary.c_str(), result.path.c_str()) != 0) {
        const int code = errno;
        abandon_result(result);
        return code;
    }
    return close_named(result);
}

void abandon_result(Result& result) {
    if (result.handle != no_handle) ::close(static_cast<int>(result.handle));
    if (!result.temporary.empty()) ::unlink(result.temporary.c_str());
    result.handle = no_handle;
    result.temporary.clear();
}

void remove_leftovers(const NativeText& path) {
    struct Sweep {
        std::string directory, base;
    };
    const std::size_t slash = path.rfind('/');
    Sweep sweep{directory_of(path), path.substr(slash == std::string::npos ? 0 : slash + 1)};
    (void)list_directory(
        sweep.directory,
        [](NativeView name, EntryKind kind, void* context) {
            const Sweep& s = *static_cast<const Sweep*>(context);
            if (kind != EntryKind::file || !is_temporary_of(name, s.base)) return;
            const std::string whole = s.directory + "/" + std::string(name);
            const int fd = ::open(whole.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return;
            // Its writer has ended: neither kind of hold is there.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !held_by_name(fd)) ::unlink(whole.c_str());
            ::close(fd);
        },
        &sweep);
}

}  // namespace platform
