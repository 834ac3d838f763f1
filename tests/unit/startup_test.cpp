// The floating-point state the program runs in: the one START_UP leaves, whatever state it found.
// START_UP runs in a child process of its own, since it also takes over the console events.
#include "program/startup.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "platform/platform.hpp"

static_assert(FLT_EVAL_METHOD == 0);

namespace {

// Settings START_UP must undo: rounding toward zero and, where the processor has them,
// flush-to-zero and denormals-are-zero.
enum Spoil : unsigned { TOWARD_ZERO = 1, FLUSH_TO_ZERO = 2, DENORMALS_ARE_ZERO = 4 };

void spoil_floating_point_state(unsigned spoil) {
    if ((spoil & TOWARD_ZERO) != 0) std::fesetround(FE_TOWARDZERO);
#if defined(__SSE__) || defined(_M_X64)
    constexpr unsigned FTZ = 1u << 15;
    constexpr unsigned DAZ = 1u << 6;
    _mm_setcsr(_mm_getcsr() | ((spoil & FLUSH_TO_ZERO) != 0 ? FTZ : 0) |
               ((spoil & DENORMALS_ARE_ZERO) != 0 ? DAZ : 0));
#endif
}

// Exit statuses of the child: which check failed.
enum Finding { AS_REQUIRED = 0, ROUNDING, SUBNORMAL_RESULT_FLUSHED, SUBNORMAL_INPUT_TAKEN_AS_ZERO };

// Computations whose results change under each setting: a product that rounds differently toward
// zero, quotients that are subnormal (flushed to zero by FTZ), a subnormal operand (read as zero by
// DAZ), in double and in float.
Finding floating_point_finding() {
    volatile double third = 1.0 / 3.0;
    if (third * 3.0 != 1.0) return ROUNDING;  // 0x1.fffffffffffffp-1 when rounded toward zero
    // The quotients' bits, not a comparison, which would read them as operands.
    volatile double tiny = DBL_MIN;
    volatile float tiny_float = FLT_MIN;
    if (std::bit_cast<std::uint64_t>(tiny / 4.0) == 0 || std::bit_cast<std::uint32_t>(tiny_float / 4.0f) == 0)
        return SUBNORMAL_RESULT_FLUSHED;
    volatile double subnormal = 0x1p-1030;
    volatile float subnormal_float = 0x1p-140f;
    if (subnormal * 0x1p100 != 0x1p-930 || subnormal_float * 0x1p100f != 0x1p-40f)
        return SUBNORMAL_INPUT_TAKEN_AS_ZERO;
    return AS_REQUIRED;
}

TEST(StartUp, FloatingPointStateRoundsToNearestAndKeepsSubnormals) {
    struct Case {
        const char* name;
        unsigned spoil;
        Finding without_start_up;  // what the checks find in the spoiled state itself
    };
    const Case cases[] = {
        {"toward zero", TOWARD_ZERO, ROUNDING},
#if defined(__SSE__) || defined(_M_X64)
        {"flush-to-zero", FLUSH_TO_ZERO, SUBNORMAL_RESULT_FLUSHED},
        {"denormals-are-zero", DENORMALS_ARE_ZERO, SUBNORMAL_INPUT_TAKEN_AS_ZERO},
#endif
        {"all at once", TOWARD_ZERO | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO, ROUNDING},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                spoil_floating_point_state(c.spoil);
                platform::exit_process(floating_point_finding());
            },
            testing::ExitedWithCode(c.without_start_up), "")
            << c.name;
        EXPECT_EXIT(
            {
                spoil_floating_point_state(c.spoil);
                START_UP();
                platform::exit_process(floating_point_finding());
            },
            testing::ExitedWithCode(AS_REQUIRED), "")
            << c.name << ", then START_UP";
    }
    // The test process's own state is not the point, but nothing must have spoiled it.
    EXPECT_EQ(floating_point_finding(), AS_REQUIRED);
}

}  // namespace
