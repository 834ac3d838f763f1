// Routine names and source lines of a Windows executable, read from the file itself: the COFF
// symbol table and the DWARF line table that the GNU toolchain leaves in it. Parsing only; the
// caller reads the file. Every look-up is bounds-checked and gives nothing for a damaged file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::pe {

// Where a code address lies in the source.
struct SourcePlace {
    std::string source;  // file name without directory, empty when unknown
    int line = 0;        // 0 when unknown
};

// The name of the routine whose code starts at `rva` (relative to the image base), empty when the
// file has no symbol there.
std::string routine_at(std::string_view file, std::uint32_t rva);

// The source file and line of the instruction at `rva`.
SourcePlace place_of(std::string_view file, std::uint32_t rva);

}  // namespace platform::pe
