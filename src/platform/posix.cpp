// The platform interface on POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

#if __has_include(<elfutils/libdw.h>)
#include <dwarf.h>
#include <elfutils/libdw.h>
#endif

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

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
        p += n;
        left -= static_cast<std::size_t>(n);
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

constexpr int EVENT_SIGNALS[] = {SIGINT, SIGQUIT, SIGHUP};  // in the order of Event
EventHandler event_handler = nullptr;
sigset_t event_set;

void* event_thread(void*) {
    for (;;) {
        int signal = 0;
        if (sigwait(&event_set, &signal) != 0) continue;
        for (int e = 0; e < 3; ++e)
            if (EVENT_SIGNALS[e] == signal) event_handler(static_cast<Event>(e));
    }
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
    // Blocked in every thread; the event thread alone takes them, with sigwait.
    pthread_sigmask(SIG_BLOCK, &event_set, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, event_thread, nullptr) == 0) pthread_detach(thread);
}

void exit_process(int status) { ::_exit(status); }

int write_stream(Stream stream, std::string_view bytes) {
    std::size_t written = 0;
    return write_all(stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO, bytes, written);
}

long read_input(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

const char* standard_output_name() { return "/dev/stdout"; }

void run_command(std::string_view line) {
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && shell[0] != '\0' && spawn_and_wait(shell, false, line)) return;
    (void)spawn_and_wait("sh", true, line);
}

std::string full_path(const char* name) {
    std::string dir(256, '\0');
    for (;;) {
        if (::getcwd(dir.data(), dir.size()) != nullptr) break;
        if (errno != ERANGE) return name;  // no current directory to join with
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}

Opened open_file(const std::string& path, Purpose purpose) {
    Opened result;
    constexpr mode_t MODE = 0666;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, MODE);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, MODE);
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

int write_file(Handle handle, std::string_view bytes) {
    const int fd = static_cast<int>(handle);
    std::size_t written = 0;
    const int os_code = write_all(fd, bytes, written);
    // A line refused part-way (a full disk, a file-size limit) is taken back where it extended the
    // file, so that the file ends with its last whole line. Bytes laid over an older file's content
    // stay, since cutting there would discard the rest of that file too.
    if (os_code != 0 && written > 0) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        const off_t start = here - static_cast<off_t>(written);
        struct stat st {};
        if (here >= 0 && start >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == here &&
            ::ftruncate(fd, start) == 0)
            (void)::lseek(fd, start, SEEK_SET);
    }
    return os_code;
}

int cut_file(Handle handle) {
    const int fd = static_cast<int>(handle);
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) return errno;
    return ::ftruncate(fd, here) == 0 ? 0 : errno;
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

#if __has_include(<elfutils/libdw.h>)
#define PYCNOVA_HAVE_LIBDW 1

// The few routines of the debug-information library, bound at the first traceback: a run without a
// fatal report never loads it.
struct DebugInfo {
    decltype(&::dwarf_begin) begin = nullptr;
    decltype(&::dwarf_get_units) get_units = nullptr;
    decltype(&::dwarf_haspc) haspc = nullptr;
    decltype(&::dwarf_tag) tag = nullptr;
    decltype(&::dwarf_child) child = nullptr;
    decltype(&::dwarf_siblingof) siblingof = nullptr;
    decltype(&::dwarf_attr_integrate) attr_integrate = nullptr;
    decltype(&::dwarf_formstring) formstring = nullptr;
    decltype(&::dwarf_formudata) formudata = nullptr;
    decltype(&::dwarf_getsrc_die) getsrc_die = nullptr;
    decltype(&::dwarf_lineno) lineno = nullptr;
    decltype(&::dwarf_linesrc) linesrc = nullptr;
    decltype(&::dwarf_getsrcfiles) getsrcfiles = nullptr;
    decltype(&::dwarf_filesrc) filesrc = nullptr;
    Dwarf* dwarf = nullptr;  // the program's own debug information; null when unavailable
};

template <typename Routine>
bool bind(void* library, const char* name, Routine& routine) {
    routine = reinterpret_cast<Routine>(::dlsym(library, name));
    return routine != nullptr;
}

// Loads the library and opens the debug information of the module file `path`.
DebugInfo load_debug_info(const char* path) {
    DebugInfo d;
    void* library = ::dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return d;
    const bool bound =
        bind(library, "dwarf_begin", d.begin) && bind(library, "dwarf_get_units", d.get_units) &&
        bind(library, "dwarf_haspc", d.haspc) && bind(library, "dwarf_tag", d.tag) &&
        bind(library, "dwarf_child", d.child) && bind(library, "dwarf_siblingof", d.siblingof) &&
        bind(library, "dwarf_attr_integrate", d.attr_integrate) &&
        bind(library, "dwarf_formstring", d.formstring) && bind(library, "dwarf_formudata", d.formudata) &&
        bind(library, "dwarf_getsrc_die", d.getsrc_die) && bind(library, "dwarf_lineno", d.lineno) &&
        bind(library, "dwarf_linesrc", d.linesrc) && bind(library, "dwarf_getsrcfiles", d.getsrcfiles) &&
        bind(library, "dwarf_filesrc", d.filesrc);
    if (!bound) return d;
    // The descriptor stays open: the library reads the sections from it as they are needed.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return d;
    d.dwarf = d.begin(fd, DWARF_C_READ);
    if (d.dwarf == nullptr) ::close(fd);
    return d;
}

// The first child of `parent` with code at `address` and one of the two tags, searching through
// namespaces, classes and lexical blocks (not through other routines or inlined calls).
bool find_scope(const DebugInfo& d, Dwarf_Die* parent, Dwarf_Addr address, int wanted, Dwarf_Die& found) {
    Dwarf_Die child;
    if (d.child(parent, &child) != 0) return false;
    do {
        const int tag = d.tag(&child);
        if (tag == wanted && d.haspc(&child, address) > 0) {
            found = child;
            return true;
        }
        const bool container = tag == DW_TAG_namespace || tag == DW_TAG_class_type ||
                               tag == DW_TAG_structure_type || tag == DW_TAG_lexical_block;
        if (container && find_scope(d, &child, address, wanted, found)) return true;
    } while (d.siblingof(&child, &child) == 0);
    return false;
}

// Routine, line and source file of `address` (an address of the module's own debug information).
void describe_own(const DebugInfo& d, Dwarf_Addr address, Frame& frame) {
    Dwarf_CU* unit = nullptr;
    Dwarf_Die unit_die;
    while (d.get_units(d.dwarf, unit, &unit, nullptr, nullptr, &unit_die, nullptr) == 0) {
        if (d.haspc(&unit_die, address) <= 0) continue;
        Dwarf_Die routine;
        if (!find_scope(d, &unit_die, address, DW_TAG_subprogram, routine)) return;
        Dwarf_Attribute attribute;
        const char* name = d.formstring(d.attr_integrate(&routine, DW_AT_name, &attribute));
        if (name == nullptr) return;
        frame.routine = name;
        // Code inlined into the routine: the routine's own line is the one of the outermost call.
        Dwarf_Die call;
        Dwarf_Word line = 0;
        Dwarf_Word file = 0;
        Dwarf_Files* files = nullptr;
        std::size_t file_count = 0;
        if (find_scope(d, &routine, address, DW_TAG_inlined_subroutine, call) &&
            d.formudata(d.attr_integrate(&call, DW_AT_call_line, &attribute), &line) == 0 &&
            d.formudata(d.attr_integrate(&call, DW_AT_call_file, &attribute), &file) == 0 &&
            d.getsrcfiles(&unit_die, &files, &file_count) == 0 && file < file_count) {
            const char* source = d.filesrc(files, file, nullptr, nullptr);
            if (source != nullptr) frame.source = base_name(source);
            frame.line = static_cast<int>(line);
            return;
        }
        Dwarf_Line* entry = d.getsrc_die(&unit_die, address);
        int number = 0;
        if (entry == nullptr || d.lineno(entry, &number) != 0) return;
        const char* source = d.linesrc(entry, nullptr, nullptr);
        if (source != nullptr) frame.source = base_name(source);
        frame.line = number;
        return;
    }
}
#endif

// The module that holds this very code: the program's own, whose routines the debug information names.
struct OwnModule {
    void* base = nullptr;
    std::string name;  // the program file's name; argv[0] may say anything
    std::string path;  // the file to read the debug information from
};

OwnModule find_own_module() {
    OwnModule own;
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&walk_stack), &info, reinterpret_cast<void**>(&map),
                  RTLD_DL_LINKMAP) == 0)
        return own;
    own.base = info.dli_fbase;
    const bool main_program = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
    own.path = main_program ? "/proc/self/exe" : map->l_name;
    own.name = base_name(info.dli_fname != nullptr ? info.dli_fname : "");
    if (main_program) {
        char target[4096];
        const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            own.name = base_name(target);
        }
    }
    return own;
}

std::mutex symbol_lock;  // the debug-information session is used by one walk at a time

// Module, offset and, in the program's own module, routine, line and source of one code address.
Frame describe(std::uintptr_t address) {
    Frame frame;
    frame.offset = address;
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ==
        0)
        return frame;
    frame.offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    frame.module = base_name(info.dli_fname != nullptr ? info.dli_fname : "");
    static const OwnModule own = find_own_module();
    if (own.base == nullptr || info.dli_fbase != own.base) return frame;
    frame.module = own.name;
#ifdef PYCNOVA_HAVE_LIBDW
    static const DebugInfo debug = load_debug_info(own.path.c_str());
    // Debug information speaks of addresses before relocation: less the module's load bias.
    if (debug.dwarf != nullptr && map != nullptr) describe_own(debug, address - map->l_addr, frame);
#endif
    return frame;
}

}  // namespace

// Kept out of line: the walk's first frame is walk_stack's own, which the block leaves out.
[[gnu::noinline]] bool walk_stack(FrameVisitor visit, void* context) {
    RawWalk walk;
    const _Unwind_Reason_Code end = _Unwind_Backtrace(collect_frame, &walk);
    std::scoped_lock guard(symbol_lock);
    try {
        for (std::size_t i = 0; i < walk.count; ++i) visit(describe(walk.address[i]), context);
    } catch (const std::bad_alloc&) {
        return false;  // no memory for the names: the block ends here
    }
    // The unwinder also stops, without an error, at code it has no unwind information for.
    return end == _URC_END_OF_STACK && walk.reached_end;
}

}  // namespace platform
