// The completion banner and the pause.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "program/connection.hpp"
#include "program/startup.hpp"

namespace {

constexpr std::string_view STARS = "**********************************************************************";
constexpr std::string_view BANNER[] = {
    STARS,
    "Calculation completed. Please see output_pycnova.dat for output",
    STARS,
};
constexpr std::string_view PAUSE_PROMPT = "Program Pause - Enter command<CR> or <CR> to continue.\n";

constexpr std::size_t REPLY_CAPACITY = 1024;  // one read request takes at most this much

// What the reader found: a reply to act on, one that is not run, or the end of input.
enum class Reply { line, too_long, holds_nul, none };

// The line on standard error for a reply that is not run, by Reply.
constexpr std::string_view NOT_RUN_TEXT[] = {
    "",
    "pycnova: reply longer than 1024 bytes, not run\r\n",
    "pycnova: reply holds a NUL byte, not run\r\n",
    "",
};

// Replies taken from standard input one line at a time. Bytes read past a line's LF wait for the
// next prompt. A line whose LF does not come within REPLY_CAPACITY bytes of its start is too long:
// it is consumed to its LF and never run, nor is any part of it.
struct ReplyReader {
    char buffer[REPLY_CAPACITY] = {};
    std::size_t start = 0;  // first byte not yet taken
    std::size_t end = 0;    // one past the last byte read
    bool finished = false;  // end of input or a failed read

    // The next reply with its line end, and what it is.
    Reply next(std::string& reply) {
        for (;;) {
            if (const void* lf = std::memchr(buffer + start, '\n', end - start)) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer);
                return take(reply, at + 1);
            }
            if (finished) {
                if (start == end) return Reply::none;
                return take(reply, end);  // a last line without LF
            }
            if (start == 0 && end == REPLY_CAPACITY) {  // a line longer than one read request
                start = end = 0;
                skip_rest_of_line();
                return Reply::too_long;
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

    // Takes the bytes up to `stop` as the reply; a NUL byte among them keeps it from being run.
    Reply take(std::string& reply, std::size_t stop) {
        reply.assign(buffer + start, stop - start);
        start = stop;
        return reply.find('\0') == std::string::npos ? Reply::line : Reply::holds_nul;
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
        WRITE_CONSOLE(line);
    }
}

void PAUSE() {
    ReplyReader replies;
    std::string reply;
    for (;;) {
        // An event that came meanwhile (during the command just run) ends the run before the prompt.
        platform::settle_events(0, false);
        WRITE_CONSOLE(PAUSE_PROMPT);
        const Reply got = replies.next(reply);
        if (got == Reply::none) return;  // end of input: as an empty reply
        if (got != Reply::line) {
            (void)platform::write_stream(platform::Stream::error, NOT_RUN_TEXT[static_cast<int>(got)]);
            continue;
        }
        if (reply[0] == '\r' || reply[0] == '\n') return;
        platform::run_command(command_of(reply));
    }
}
