// The platform interface on POSIX systems.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>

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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Opened for reading only: a write to a stream that was closed stays refused.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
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

bool walk_stack(FrameVisitor, void*) { return true; }

}  // namespace platform
