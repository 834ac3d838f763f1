// Source lines of the program's own code, read from its executable file: the DWARF line table that
// the GNU toolchain leaves in an ELF file (Linux) or a PE file (Windows). Parsing only; the caller
// maps or reads the file. Every look-up is bounds-checked and gives nothing for a damaged file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::lines {

// Where a code address lies in the source.
struct SourcePlace {
    std::string source;  // file name without directory, empty when unknown
    int line = 0;        // 0 when unknown
};

// The source file and line of the instruction at `offset`, the offset a traceback shows: in an ELF
// file the address less the load bias, in a PE file the address relative to the image base.
SourcePlace place_of(std::string_view file, std::uint64_t offset);

}  // namespace platform::lines
