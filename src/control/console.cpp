// The completion banner and the pause.
#include <cstring>
#include <string>
#include <string_view>

#include "control/report.hpp"
#include "control/startup.hpp"
#include "files/connection.hpp"
#include "platform/platform.hpp"

namespace {

constexpr std::string_view STARS = "**********************************************************************";
constexpr std::string_view BANNER[] = {
    STARS,
    "Calculation completed. Please see output_pycnova.dat for output",
    STARS,
};
constexpr std::string_view PAUSE_PROMPT = "Program Pause - Enter command<CR> or <CR> to continue.\n";

constexpr std::size_t REPLY_CAPACITY = 1024;  // one read request takes at most this much

// One write request to standard output; a refusal is error 38 on unit -1.
void write_console(std::string_view bytes) {
    Connection& console = CONSOLE_OUTPUT();
    int os_code = 0;
    {
        std::scoped_lock guard(console.lock);
        os_code = platform::write_stream(platform::Stream::output, bytes);
        console.os_code = os_code;
    }
    if (os_code != 0) FATAL_IO_ERROR(38, console);
}

// Replies taken from standard input one line at a time. Bytes read past a line's LF wait for the
// next prompt; a line that fills the whole buffer is handed on as read and its remainder skipped.
struct ReplyReader {
    char buffer[REPLY_CAPACITY] = {};
    std::size_t start = 0;  // first byte not yet taken
    std::size_t end = 0;    // one past the last byte read
    bool finished = false;  // end of input or a failed read

    // The next reply without its line end; false when the input is exhausted.
    bool next(std::string& reply) {
        for (;;) {
            if (const void* lf = std::memchr(buffer + start, '\n', end - start)) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer);
                reply.assign(buffer + start, at - start + 1);
                start = at + 1;
                return true;
            }
            if (finished) {
                if (start == end) return false;
                reply.assign(buffer + start, end - start);  // a last line without LF
                start = end;
                return true;
            }
            if (start == 0 && end == REPLY_CAPACITY) {  // a line longer than one read request
                reply.assign(buffer, end);
                start = end = 0;
                skip_rest_of_line();
                return true;
            }
            std::memmove(buffer, buffer + start, end - start);
            end -= start;
            start = 0;
            std::memset(buffer + end, 0, REPLY_CAPACITY - end);
            const long got = platform::read_input(buffer + end, REPLY_CAPACITY - end);
            if (got <= 0)
                finished = true;
            else
                end += static_cast<std::size_t>(got);
        }
    }

    void skip_rest_of_line() {
        while (!finished) {
            const long got = platform::read_input(buffer, REPLY_CAPACITY);
            if (got <= 0) {
                finished = true;
                return;
            }
            if (const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(got))) {
                start = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) + 1;
                end = static_cast<std::size_t>(got);
                return;
            }
        }
    }
};

// The command of a reply: its text without the line end (LF, and a CR before it).
std::string_view command_of(std::string_view reply) {
    if (!reply.empty() && reply.back() == '\n') reply.remove_suffix(1);
    if (!reply.empty() && reply.back() == '\r') reply.remove_suffix(1);
    return reply;
}

}  // namespace

void WRITE_BANNER() {
    for (std::string_view text : BANNER) {
        std::string line = " ";
        line += text;
        line += "\r\n";
        write_console(line);
    }
}

void PAUSE() {
    ReplyReader replies;
    std::string reply;
    for (;;) {
        write_console(PAUSE_PROMPT);
        if (!replies.next(reply)) return;  // end of input: as an empty reply
        if (reply[0] == '\r' || reply[0] == '\n') return;
        platform::run_command(command_of(reply));
    }
}
