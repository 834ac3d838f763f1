// The free-form reader over arbitrary bytes. Each input is read twice, in one chunk and in chunks of
// a few bytes, and both readings must agree: the same error number, 0 or one the catalogue knows,
// and the same bits in every value stored. Nothing outside Z, S and T of the levels read may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "core/records.hpp"
#include "memory_source.hpp"
#include "program/read_profile.hpp"
#include "program/report_texts.hpp"

using pycnova::detail::catalogue_entry;
using pycnova::detail::READ_FAILED;

namespace {

constexpr std::int32_t LEVELS = 3;  // few enough that arbitrary inputs can complete a reading

Profile whole;   // read from one chunk
Profile pieces;  // read from small chunks
const Profile ZERO{};

// Profiles compare by bit pattern: -0 differs from 0, and NaNs by their payload. A profile is
// doubles alone, so its bytes are exactly its values' bits.
static_assert(sizeof(Profile) == sizeof(double) * 8 * LEVEL_CAPACITY, "a profile holds no padding");
// Symmetric: the order of the two does not matter.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool same_bits(const Profile& a, const Profile& b) {
    const std::span<const std::byte> x = std::as_bytes(std::span(&a, 1));
    return std::memcmp(x.data(), std::as_bytes(std::span(&b, 1)).data(), x.size()) == 0;
}

int read(std::string_view bytes, std::size_t chunk, Profile& profile) {
    profile = ZERO;
    MemorySource memory{bytes, chunk};
    return read_levels(memory_source(memory), profile, LEVELS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int error = read(bytes, bytes.size() + 1, whole);
    const int error_in_pieces = read(bytes, 1 + size % 7, pieces);

    // A memory source never fails a read, so 39 is as wrong as a number outside the catalogue.
    if (error != 0 && (catalogue_entry(error).number != error || error == READ_FAILED)) std::abort();
    if (error_in_pieces != error) std::abort();
    if (!same_bits(whole, pieces)) std::abort();

    // Only Z, S and T of levels 1 to LEVELS are targets.
    Profile untouched = whole;
    for (std::int32_t i = 1; i <= LEVELS; ++i) untouched.Z(i) = untouched.S(i) = untouched.T(i) = 0.0;
    if (!same_bits(untouched, ZERO)) std::abort();
    return 0;
}
