// The example profile for the benchmarks, read once with a plain whitespace split (the example holds
// nothing but plain decimal numbers), independent of the program's own reader.
#include "bench/sample_profile.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::string load() {
    std::ifstream in(PYCNOVA_EXAMPLE, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        std::fprintf(stderr, "cannot read %s\n", PYCNOVA_EXAMPLE);
        std::exit(1);
    }
    return text;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Profile parse(const std::string& text) {
    Profile p{};
    const char* at = text.data() + text.find('\n') + 1;  // past the header line
    const char* const end = text.data() + text.size();
    for (std::int32_t i = 1; i <= LEVEL_COUNT; ++i) {
        for (double* target : {&p.Z.value[i - 1], &p.S.value[i - 1], &p.T.value[i - 1]}) {
            while (at < end && blank(*at)) ++at;
            const auto [next, error] = std::from_chars(at, end, *target);
            if (error != std::errc()) {
                std::fprintf(stderr, "the example profile ends before level %d\n", i);
                std::exit(1);
            }
            at = next;
        }
    }
    return p;
}

}  // namespace

const std::string& SAMPLE_TEXT() {
    static const std::string text = load();
    return text;
}

const Profile& SAMPLE_PROFILE() {
    static const Profile profile = parse(SAMPLE_TEXT());
    return profile;
}
