// Fatal reports as standard error receives them, one record per write request, and the exit status.
#include "program/report.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "program/connection.hpp"
#include "program/constants.hpp"
#include "program/level_arrays.hpp"

namespace {

constexpr std::string_view HEADER =
    "Image              PC        Routine            Line        Source             \n";

// Standard error of a child as a sequenced-packet socket: each write request arrives as one record.
struct Capture {
    int ends[2] = {-1, -1};
    Capture() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0); }
    ~Capture() {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    void take_stderr() const { ::dup2(ends[1], STDERR_FILENO); }
    std::vector<std::string> records() {
        ::close(ends[1]);
        ends[1] = -1;
        std::vector<std::string> all;
        static char buffer[1 << 16];
        for (ssize_t n; (n = ::recv(ends[0], buffer, sizeof buffer, 0)) > 0;)
            all.emplace_back(buffer, static_cast<std::size_t>(n));
        return all;
    }
};

// Runs `body` in a child with standard error captured; the child must end with `status`, which
// POSIX delivers modulo 256.
template <typename Body>
std::vector<std::string> records_of(Body body, int status) {
    Capture capture;
    EXPECT_EXIT(
        {
            capture.take_stderr();
            body();
        },
        testing::ExitedWithCode(status % 256), "");
    return capture.records();
}

// The report line followed by a traceback block that starts with its header and ends a line.
testing::AssertionResult is_report(const std::string& record, std::string_view line) {
    if (record.substr(0, line.size()) != line) return testing::AssertionFailure() << "report: " << record;
    if (record.substr(line.size(), HEADER.size()) != HEADER)
        return testing::AssertionFailure() << "no block header after the report line: " << record;
    if (record.back() != '\n') return testing::AssertionFailure() << "block not ended: " << record;
    return testing::AssertionSuccess();
}

std::string system_line(int os_code) { return "forrtl: " + std::string(std::strerror(os_code)) + "\r\n"; }

TEST(Report, ConnectionErrorsWithAndWithoutSystemErrorLine) {
    struct Case {
        int number;
        int unit;
        const char* path;
        int os_code;
        std::string_view line;
    };
    const Case cases[] = {
        {9, 1, "/data/input_example_pycnova.dat", 0,
         "forrtl: severe (9): permission to access file denied, unit 1, file /data/input_example_pycnova.dat\r\n"},
        {24, 1, "/data/input_example_pycnova.dat", 0,
         "forrtl: severe (24): end-of-file during read, unit 1, file /data/input_example_pycnova.dat\r\n"},
        {28, 1, "/data/input_example_pycnova.dat", EIO,
         "forrtl: severe (28): CLOSE error, unit 1, file /data/input_example_pycnova.dat\r\n"},
        {29, 1, "/gone/input_example_pycnova.dat", 0,
         "forrtl: severe (29): file not found, unit 1, file /gone/input_example_pycnova.dat\r\n"},
        {30, 2, "/data/output_pycnova.dat", ETXTBSY,
         "forrtl: severe (30): open failure, unit 2, file /data/output_pycnova.dat\r\n"},
        {30, 2, "/data/output_pycnova.dat", 0,
         "forrtl: severe (30): open failure, unit 2, file /data/output_pycnova.dat\r\n"},
        {38, 2, "/data/output_pycnova.dat", ENOSPC,
         "forrtl: severe (38): error during write, unit 2, file /data/output_pycnova.dat\r\n"},
        {38, -1, "/dev/stdout", EBADF,
         "forrtl: severe (38): error during write, unit -1, file /dev/stdout\r\n"},
        {39, 1, "/data/input_example_pycnova.dat", EIO,
         "forrtl: severe (39): error during read, unit 1, file /data/input_example_pycnova.dat\r\n"},
        {42, 2, "/media/output_pycnova.dat", 0,
         "forrtl: severe (42): no such device, unit 2, file /media/output_pycnova.dat\r\n"},
        {43, 2, "output_pycnova.dat", 0,
         "forrtl: severe (43): file name specification error, unit 2, file output_pycnova.dat\r\n"},
        {47, 2, "/data/output_pycnova.dat", 0,
         "forrtl: severe (47): write to READONLY file, unit 2, file /data/output_pycnova.dat\r\n"},
        {59, 1, "/data/input_example_pycnova.dat", 0,
         "forrtl: severe (59): list-directed I/O syntax error, unit 1, file /data/input_example_pycnova.dat\r\n"},
        {64, 1, "/data/input_example_pycnova.dat", 0,
         "forrtl: severe (64): input conversion error, unit 1, file /data/input_example_pycnova.dat\r\n"},
        {98, 1, "/data/input_example_pycnova.dat", 0,
         "forrtl: severe (98): cannot allocate memory for the file buffer - out of memory, unit 1, file "
         "/data/input_example_pycnova.dat\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto records = records_of(
            [&] {
                Connection connection;
                connection.unit = c.unit;
                connection.path = c.path;
                connection.os_code = c.os_code;
                FATAL_IO_ERROR(c.number, connection);
            },
            c.number);
        // The system-error line is a write of its own, the report line and its block one more.
        const std::size_t expected = c.os_code != 0 ? 2 : 1;
        ASSERT_EQ(records.size(), expected);
        if (c.os_code != 0) {
            EXPECT_EQ(records[0], system_line(c.os_code));
        }
        EXPECT_TRUE(is_report(records.back(), c.line));
    }
}

TEST(Report, TextWithoutArguments) {
    const auto records = records_of([] { REPORT_MESSAGE(41); }, 41);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(is_report(records[0], "forrtl: severe (41): insufficient virtual memory\r\n"));
}

Profile profile;

TEST(Report, IndexCheckFailuresKeepTheirOwnLineFeed) {
    struct Case {
        void (*access)();
        std::string_view line;
    };
    const Case cases[] = {
        {[] { (void)profile.RHO(1001); },
         "forrtl: severe (408): fort: (2): Subscript #1 of the array RHO has value 1001 which is greater than the "
         "upper bound of 1000\n\r\n"},
        {[] { (void)profile.Z(0); },
         "forrtl: severe (408): fort: (3): Subscript #1 of the array Z has value 0 which is less than the lower "
         "bound of 1\n\r\n"},
        {[] { CHECK_INDEX("DELTA", INT_MIN); },
         "forrtl: severe (408): fort: (3): Subscript #1 of the array DELTA has value -2147483648 which is less than "
         "the lower bound of 1\n\r\n"},
        {[] { CHECK_INDEX("D", INT_MAX); },
         "forrtl: severe (408): fort: (2): Subscript #1 of the array D has value 2147483647 which is greater than "
         "the upper bound of 1000\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto records = records_of(c.access, 408);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(is_report(records[0], c.line));
    }
}

TEST(Report, IndexCheckPassesTheBoundsThemselves) {
    profile.T(1) = 1.0;
    profile.T(LEVEL_CAPACITY) = 2.0;
    EXPECT_EQ(profile.T(1) + profile.T(LEVEL_CAPACITY), 3.0);
}

TEST(Report, InterruptReportHasItsBlockAndReturns) {
    const auto records = records_of(
        [] {
            REPORT_MESSAGE(200, "control-C");
            std::_Exit(77);  // back in the caller, which ends the process itself
        },
        77);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(is_report(records[0], "forrtl: error (200): program aborting due to control-C event\r\n"));
}

TEST(Report, RefusedReportStillEndsWithTheErrorNumber) {
    records_of(
        [] {
            ::close(STDERR_FILENO);
            REPORT_MESSAGE(24, 1, "/data/input_example_pycnova.dat");
        },
        24);
}

// A directory of its own for the files a test connects.
std::string fresh_directory() {
    std::string pattern = testing::TempDir() + "report_test_XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

TEST(Report, CloseFailures) {
    const std::string dir = fresh_directory();

    // At termination: the severe report closes every connection, and a refused close is error 28 of
    // its own, without a system-error line.
    auto records = records_of(
        [&] {
            EXPECT_EQ(::chdir(dir.c_str()), 0);
            Connection& result =
                CONNECT_FILE(RESULT_UNIT, RESULT_FILE_NAME, platform::Purpose::result, false);
            result.handle = INT_MAX;  // a descriptor that is not open: closing it is refused
            REPORT_MESSAGE(24, 1, "/data/input_example_pycnova.dat");
        },
        28);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(is_report(
        records[0],
        "forrtl: severe (24): end-of-file during read, unit 1, file /data/input_example_pycnova.dat\r\n"));
    EXPECT_TRUE(is_report(
        records[1], "forrtl: severe (28): CLOSE error, unit 2, file " + dir + "/output_pycnova.dat\r\n"));

    // Disconnecting the input file: error 28 with the system's text.
    records = records_of(
        [&] {
            EXPECT_EQ(::chdir(dir.c_str()), 0);
            Connection& input = CONNECT_FILE(INPUT_UNIT, INPUT_FILE_NAME, platform::Purpose::input, true);
            input.handle = INT_MAX;
            DISCONNECT(input);
        },
        28);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], system_line(EBADF));
    EXPECT_TRUE(is_report(records[1], "forrtl: severe (28): CLOSE error, unit 1, file " + dir +
                                          "/input_example_pycnova.dat\r\n"));
}

// The interrupt thread's report 200 and a severe report of the main thread, racing: whichever
// comes first is the one report of the run, whole, with the system-error line before it, and its
// number decides the exit status.
TEST(Report, ReportsOfTwoThreadsNeverInterleave) {
    const std::string event = "forrtl: error (200): program aborting due to control-C event\r\n";
    const std::string severe =
        "forrtl: severe (38): error during write, unit 2, file /data/output_pycnova.dat\r\n";
    for (int round = 0; round < 20; ++round) {
        Capture capture;
        EXPECT_EXIT(
            {
                capture.take_stderr();
                std::atomic<bool> go{false};
                std::thread events([&] {
                    while (!go) std::this_thread::yield();
                    REPORT_MESSAGE(200, "control-C");
                    std::_Exit(2);
                });
                Connection connection;
                connection.unit = 2;
                connection.path = "/data/output_pycnova.dat";
                connection.os_code = ENOSPC;
                go = true;
                FATAL_IO_ERROR(38, connection);
            },
            [](int status) {
                return WIFEXITED(status) && (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 38);
            },
            "");
        const auto records = capture.records();
        SCOPED_TRACE(round);
        ASSERT_FALSE(records.empty());
        if (records.size() == 1) {
            EXPECT_TRUE(is_report(records[0], event));
        } else {
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0], system_line(ENOSPC));
            EXPECT_TRUE(is_report(records[1], severe));
        }
    }
}

// After report 200 its thread ends the process: a severe report of the other thread meanwhile
// neither follows it nor decides the exit status.
TEST(Report, InterruptReportLeavesTheEndToItsThread) {
    const auto records = records_of(
        [] {
            std::atomic<bool> reported{false};
            std::thread events([&] {
                REPORT_MESSAGE(200, "control-C");
                reported = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for the other report
                std::_Exit(2);
            });
            while (!reported) std::this_thread::yield();
            REPORT_MESSAGE(24, 1, "/data/input_example_pycnova.dat");
        },
        2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(is_report(records[0], "forrtl: error (200): program aborting due to control-C event\r\n"));
}

}  // namespace
#endif
