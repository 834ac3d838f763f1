// The symbol table and the line table of this very test program, as the Windows traceback reads
// them; and the same file cut short, which must give nothing rather than read past its end.
#if defined(_WIN32)
#include "platform/pe_debug.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "physics/density.hpp"

extern "C" const char __ImageBase;  // the linker's name for the start of the program's image

namespace {

std::string own_file() {
    std::ifstream in(_pgmptr, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t rva_of(std::uintptr_t address) {
    return static_cast<std::uint32_t>(address - reinterpret_cast<std::uintptr_t>(&__ImageBase));
}

// The address of the call that reached it, one byte back from the return address.
[[gnu::noinline]] std::uintptr_t call_site() {
    return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
}

TEST(PeDebug, RoutineStartAndLineOfACall) {
    const std::string file = own_file();
    ASSERT_FALSE(file.empty());

    EXPECT_EQ(platform::pe::routine_at(file, rva_of(reinterpret_cast<std::uintptr_t>(&DENSITY))), "DENSITY");
    EXPECT_EQ(platform::pe::routine_at(file, rva_of(reinterpret_cast<std::uintptr_t>(&DENSITY)) + 1), "");

    const int line = __LINE__ + 1;
    const std::uintptr_t here = call_site();
    const platform::pe::SourcePlace place = platform::pe::place_of(file, rva_of(here));
    EXPECT_EQ(place.source, "pe_debug_test.cpp");
    EXPECT_EQ(place.line, line);
}

TEST(PeDebug, FileCutShortGivesNothing) {
    const std::string file = own_file();
    ASSERT_FALSE(file.empty());
    const std::uint32_t density = rva_of(reinterpret_cast<std::uintptr_t>(&DENSITY));
    // Inside the DOS header, at the PE header, inside the section table, inside the code: the symbol
    // table and the debug sections at the end of the file are cut off.
    for (const std::size_t size : {0x0u, 0x2u, 0x3Fu, 0x40u, 0x90u, 0x200u, 0x1000u}) {
        const std::string_view cut = std::string_view(file).substr(0, size);
        EXPECT_EQ(platform::pe::routine_at(cut, density), "") << size;
        EXPECT_EQ(platform::pe::place_of(cut, density).line, 0) << size;
    }
}

}  // namespace
#endif
