// The traceback block: its layout from given frames, and a real walk of the calling thread.
#include "program/traceback.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/equation_of_state.hpp"

using pycnova::detail::DENSITY;

extern "C" void MAIN__();  // this test program's own driver, below

namespace {

constexpr std::string_view HEADER =
    "Image              PC        Routine            Line        Source             \n";

// A stand-in for the stack walk: the frames of `frames`, then `finished`.
std::vector<platform::Frame> frames;
bool finished = true;

bool given_walk(platform::FrameVisitor visit, void* context) {
    for (const platform::Frame& frame : frames) visit(frame, context);
    return finished;
}

std::string block_of(const std::vector<platform::Frame>& given, bool walk_finished, std::size_t prefill = 0) {
    frames = given;
    finished = walk_finished;
    static ReportBuffer report;
    report.size = 0;
    report.append(std::string(prefill, 'x'));
    append_traceback(report, given_walk);
    return std::string(report.view().substr(prefill));
}

TEST(Traceback, HeaderIsSeventyNineCharactersWithThirteenBlanksAfterSource) {
    const std::string block = block_of({}, true);
    EXPECT_EQ(block, HEADER);
    EXPECT_EQ(HEADER.size(), 79u + 1u);
    EXPECT_EQ(HEADER.substr(HEADER.find("Source") + 6), std::string(13, ' ') + "\n");
}

template <typename Routine>
std::uintptr_t start_of(Routine* routine) {
    return reinterpret_cast<std::uintptr_t>(routine);
}

TEST(Traceback, FrameLinesInTheirColumns) {
    set_traceback_driver(MAIN__);
    const std::uintptr_t main = start_of(&MAIN__);
    const std::uintptr_t density = start_of(&DENSITY);
    struct Case {
        const char* name;
        platform::Frame frame;
        std::string_view line;
    };
    const Case cases[] = {
        {"driver",
         {"pycnova", 0x1a2b, main, 42, "pycnova_calculation.cpp"},
         "pycnova            00001A2B  _MAIN__                    42  pycnova_calculation.cpp\n"},
        {"density",
         {"pycnova", 0xffffffff, density, 2147483647, "density.cpp"},
         "pycnova            FFFFFFFF  _DENSITY           2147483647  density.cpp\n"},
        {"other routine of the program",
         {"pycnova", 0x10, start_of(&append_traceback), 99, "traceback.cpp"},
         "pycnova            00000010  Unknown               Unknown  Unknown\n"},
        {"long module name cut at 17",
         {"libstdc++.so.6.0.30", 0xabcdef, 0, 0, ""},
         "libstdc++.so.6.0.  00ABCDEF  Unknown               Unknown  Unknown\n"},
        {"module of exactly 17",
         {"abcdefghijklmnopq", 0, 0, 0, ""},
         "abcdefghijklmnopq  00000000  Unknown               Unknown  Unknown\n"},
        {"no module known",
         {"", 0x7f0012345678, 0, 0, ""},
         "Unknown            12345678  Unknown               Unknown  Unknown\n"},
        {"inside the driver, not at its start",
         {"pycnova", 0x21, main + 1, 30, "pycnova_calculation.cpp"},
         "pycnova            00000021  Unknown               Unknown  Unknown\n"},
        {"own routine without line information",
         {"pycnova", 0x20, main, 0, ""},
         "pycnova            00000020  _MAIN__               Unknown  Unknown\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(block_of({c.frame}, true), std::string(HEADER) + std::string(c.line)) << c.name;
}

TEST(Traceback, UnfinishedWalkEndsWithEmptyLineAndNotice) {
    const platform::Frame frame{"libc.so.6", 0x27249, 0, 0, ""};
    EXPECT_EQ(block_of({frame}, false),
              std::string(HEADER) +
                  "libc.so.6          00027249  Unknown               Unknown  Unknown\n"
                  "\nStack trace terminated abnormally.\n");
}

TEST(Traceback, LineThatDoesNotFitIsCutAtTheLimitAndEndsTheBlock) {
    set_traceback_driver(MAIN__);
    const platform::Frame frame{"pycnova", 0x1a2b, start_of(&MAIN__), 42, "pycnova_calculation.cpp"};
    const std::string line =
        "pycnova            00001A2B  _MAIN__                    42  pycnova_calculation.cpp\n";
    // Room for the header, one whole frame line and 10 bytes of the next.
    const std::size_t prefill = ReportBuffer::REPORT_LIMIT - HEADER.size() - line.size() - 10;
    const std::string block = block_of({frame, frame, frame}, false, prefill);
    EXPECT_EQ(block, std::string(HEADER) + line + line.substr(0, 10));
}

// A stack of the calling thread: frames of this program, each a whole line, and a walk to its end.
void expect_real_block(const std::string& block) {
    ASSERT_EQ(block.substr(0, HEADER.size()), HEADER);
    EXPECT_EQ(block.find("Stack trace terminated abnormally."), std::string::npos) << block;
    ASSERT_EQ(block.back(), '\n');
    EXPECT_NE(block.find("\nunit_tests"), std::string::npos) << block;
}

TEST(Traceback, RealWalkReachesTheFirstFrameOfEveryThread) {
    ReportBuffer main_report;
    append_traceback(main_report);
    expect_real_block(std::string(main_report.view()));

    ReportBuffer thread_report;
    std::thread([&] { append_traceback(thread_report); }).join();
    expect_real_block(std::string(thread_report.view()));
}

}  // namespace

// The program's own driver routine stands in here, so that the walk finds a routine with line
// information: one call directly, one through code inlined into it, which the line table gives the
// line of the inlined statement.
namespace {
ReportBuffer direct_report, inlined_report;
int direct_line = 0, inlined_line = 0;
volatile bool returned = false;  // a statement after the last call, so that it is not a jump

[[gnu::always_inline]] inline void traceback_inlined(ReportBuffer& report) {
    inlined_line = __LINE__ + 1;
    append_traceback(report);
}
}  // namespace

extern "C" [[gnu::noinline]] void MAIN__() {
    direct_line = __LINE__ + 1;
    append_traceback(direct_report);
    traceback_inlined(inlined_report);
    returned = true;
}

namespace {

// The one line of `block` that shows "_MAIN__".
std::string main_line(std::string_view block) {
    const std::size_t at = block.find("  _MAIN__  ");
    if (at == std::string_view::npos) return {};
    const std::size_t start = block.rfind('\n', at) + 1;
    return std::string(block.substr(start, block.find('\n', at) - start));
}

TEST(Traceback, OwnRoutineShowsTheLineOfTheStatementBeingExecuted) {
    set_traceback_driver(MAIN__);
    MAIN__();
    for (const auto& [report, line] :
         {std::pair{&direct_report, direct_line}, {&inlined_report, inlined_line}}) {
        const std::string shown = main_line(report->view());
        ASSERT_FALSE(shown.empty()) << report->view();
        const std::string number = std::to_string(line);
        // Routine in 17 and two blanks, the line right-justified in 10 and two blanks, the source.
        EXPECT_EQ(shown.substr(19 + 10), "_MAIN__" + std::string(17 - 7 + 2, ' ') +
                                             std::string(10 - number.size(), ' ') + number +
                                             "  traceback_test.cpp");
    }
}

}  // namespace
