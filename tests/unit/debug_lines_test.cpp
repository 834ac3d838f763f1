// The line table of this very test program, as a traceback reads it (an ELF file on Linux, a PE
// file on Windows); and the same file cut short, which must give nothing rather than read past its
// end.
#include "platform/debug_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
    call.line = __LINE__ + 1;
    platform::walk_stack(keep_first, &call.offset);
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
