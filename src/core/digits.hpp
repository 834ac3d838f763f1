// Decimal digits of an unsigned integer, written from the last one back: the one integer writer of
// the fixed fields, the table's fields and the shortest decimals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pycnova::detail {

// "00" to "99": the digits go two at a time, one division by 100 for each pair.
inline constexpr auto DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the two digits of n (below 100) just before `end`; returns where they start.
inline char* put_pair(char* end, std::uint64_t n) {
    end -= 2;
    std::memcpy(end, &DIGIT_PAIRS[2 * n], 2);
    return end;
}

// Writes the eight digits of n (below 10^8), leading zeros included, just before `end`: in 32 bits,
// two halves of four.
inline char* put_eight(char* end, std::uint32_t n) {
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n % 10000;
    end = put_pair(end, low % 100);
    end = put_pair(end, low / 100);
    end = put_pair(end, high % 100);
    return put_pair(end, high / 100);
}

// Writes the digits of n just before `end`, "0" for zero and no leading zeros otherwise; returns
// where they start. 20 characters are room enough.
inline char* put_digits(char* end, std::uint64_t n) {
    constexpr std::uint64_t EIGHT = 100'000'000;
    for (; n >= EIGHT; n /= EIGHT) end = put_eight(end, static_cast<std::uint32_t>(n % EIGHT));
    auto rest = static_cast<std::uint32_t>(n);  // below 10^8: the rest in 32 bits
    for (; rest >= 100; rest /= 100) end = put_pair(end, rest % 100);
    if (rest >= 10) return put_pair(end, rest);
    *--end = static_cast<char>('0' + rest);
    return end;
}

// Writes exactly `count` digits of n (below 10^count) just before `end`, leading zeros included;
// returns where they start.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a value, then how many of its digits
inline char* put_digits(char* end, std::uint64_t n, int count) {
    if (count % 2 != 0) {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    for (int pairs = count / 2; pairs > 0; --pairs, n /= 100) end = put_pair(end, n % 100);
    return end;
}

}  // namespace pycnova::detail
