// Doubles compared by bit pattern; a mismatch prints both values as hexfloat and raw bits.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

inline std::string describe(double x) {
    std::ostringstream out;
    out << std::setprecision(17) << x << " (" << std::hexfloat << x << ", 0x" << std::hex
        << std::bit_cast<std::uint64_t>(x) << ")";
    return out.str();
}

inline testing::AssertionResult same_bits(double actual, double expected) {
    if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << describe(actual) << ", want " << describe(expected);
}
