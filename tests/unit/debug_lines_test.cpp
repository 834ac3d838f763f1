// The line table of this very test program, as a traceback reads it (an ELF file on Linux, a PE
// file on Windows); and the same file cut short, which must give nothing rather than read past its
// end.
#include "platform/debug_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace {

std::string own_file() {
#if defined(_WIN32)
    std::ifstream in(_pgmptr, std::ios::binary);
#else
    std::ifstream in("/proc/self/exe", std::ios::binary);
#endif
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The offset of the innermost frame of a walk: the call of walk_stack in the test.
void keep_first(const platform::Frame& frame, void* context) {
    auto& offset = *static_cast<std::uintptr_t*>(context);
    if (offset == 0) offset = frame.offset;
}

struct CallOfWalk {
    std::uintptr_t offset = 0;
    int line = 0;
};

[[gnu::noinline]] CallOfWalk call_of_walk() {
    CallOfWalk call;
    // Only the first frame is kept: whether the walk went on to the end does not matter here.
    call.line = __LINE__ + 1;
    (void)platform::walk_stack(keep_first, &call.offset);
    return call;
}

TEST(DebugLines, LineOfACall) {
    const std::string file = own_file();
    ASSERT_FALSE(file.empty());
    const CallOfWalk call = call_of_walk();
    ASSERT_NE(call.offset, 0u);
    const platform::lines::SourcePlace place = platform::lines::place_of(file, call.offset);
    EXPECT_EQ(place.source, "debug_lines_test.cpp");
    EXPECT_EQ(place.line, call.line);
    EXPECT_EQ(platform::lines::place_of(file, 0).line, 0) << "no code at offset 0";
}

// Every offset of a stretch of code around a known call, read by the line table reader and by the
// toolchain's own addr2line: the same source file and line wherever addr2line knows one. A toolchain
// that compresses its debug sections, or a reader that misses rows, shows here as a disagreement.
TEST(DebugLines, AgreesWithAddr2lineOverAStretchOfCode) {
#if defined(_WIN32)
    GTEST_SKIP() << "addr2line of the native toolchain reads ELF files";
#else
    const std::string file = own_file();
    ASSERT_FALSE(file.empty());
    const std::uintptr_t centre = call_of_walk().offset;
    ASSERT_GT(centre, 0x1000u);
    std::vector<std::uintptr_t> offsets;
    for (std::uintptr_t at = centre - 0x1000; at < centre + 0x1000; at += 29) offsets.push_back(at);

    // Names of this run's own: other runs of the suite may share the temporary directory.
    const std::string unique =
        testing::TempDir() + "debug_lines_" + std::to_string(std::random_device{}()) + "_";
    const std::string listed = unique + "offsets.txt";
    const std::string answers = unique + "answers.txt";
    {
        std::ofstream out(listed);
        for (const std::uintptr_t at : offsets) out << std::hex << "0x" << at << "\n";
    }
    // A copy of this very file, since the child's own /proc/self is not this process's.
    const std::string copy = unique + "copy";
    std::ofstream(copy, std::ios::binary) << file;
    const std::string command = "addr2line -e " + copy + " < " + listed + " > " + answers;
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (addr2line comes with binutils)";
    std::ifstream in(answers);
    std::size_t known = 0;
    for (const std::uintptr_t at : offsets) {
        std::string answer;
        ASSERT_TRUE(std::getline(in, answer)) << "addr2line gave fewer lines than offsets";
        answer = answer.substr(0, answer.find(" ("));  // " (discriminator N)"
        const std::size_t colon = answer.rfind(':');
        ASSERT_NE(colon, std::string::npos) << answer;
        std::string source = answer.substr(0, colon);
        source = source.substr(source.find_last_of('/') + 1);
        const std::string line_text = answer.substr(colon + 1);
        const int line = line_text == "?" ? 0 : std::atoi(line_text.c_str());
        const platform::lines::SourcePlace place = platform::lines::place_of(file, at);
        // Where addr2line knows no line: padding between routines, and code the compiler made with
        // no line of its own (a sanitizer's module constructor), which the reader may give the line
        // of the row before. A traceback never stands there; only known lines are compared.
        if (line == 0) continue;
        // Only this file's own routines: in a neighbouring file, code inlined from GoogleTest's
        // headers is where addr2line itself is unreliable.
        if (source != "debug_lines_test.cpp" && place.source != "debug_lines_test.cpp") continue;
        ++known;
        EXPECT_EQ(place.source + ":" + std::to_string(place.line), source + ":" + std::to_string(line))
            << "offset 0x" << std::hex << at;
    }
    EXPECT_GT(known, offsets.size() / 8) << "this file's own code is part of the stretch";
    std::remove(listed.c_str());
    std::remove(answers.c_str());
    std::remove(copy.c_str());
#endif
}

TEST(DebugLines, FileCutShortGivesNothing) {
    const std::string file = own_file();
    ASSERT_FALSE(file.empty());
    const std::uintptr_t offset = call_of_walk().offset;
    // Inside the first header, at and inside the headers that follow it, inside the code, and one
    // byte short of the whole: the section table (ELF) or the names of the debug sections (PE) at
    // the end of the file are cut off.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{2}, std::size_t{0x3F}, std::size_t{0x40}, std::size_t{0x90},
          std::size_t{0x200}, std::size_t{0x1000}, file.size() / 2, file.size() - 1}) {
        const std::string_view cut = std::string_view(file).substr(0, size);
        EXPECT_EQ(platform::lines::place_of(cut, offset).line, 0) << size;
    }
}

}  // namespace
