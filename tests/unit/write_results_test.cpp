// WRITE_RESULTS into a temporary working directory: the header, the worked data line, overflowing
// and special values inside a line, and the length of the whole table.
#include "program/write_results.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "program/connection.hpp"

namespace {

namespace fs = std::filesystem;

const std::string HEADER = "   z[m]      S  T[oC]   rho[kg/m3]        p[Pa]     D[m2/s2]";
const std::string WORKED_LINE =
    "             10.000             35.100             15.200           1026.123         100663.100"
    "              3.200";

// Runs WRITE_RESULTS in a fresh directory and returns the lines of the file, split at CR LF.
std::vector<std::string> written_lines(const Profile& profile, std::string& bytes) {
    const fs::path home = fs::current_path();
    const fs::path dir =
        fs::temp_directory_path() / ("pycnova-writer-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    WRITE_RESULTS(profile);
    CLOSE_ALL_CONNECTIONS();
    fs::current_path(home);

    std::ifstream in(dir / "output_pycnova.dat", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    in.close();  // Windows deletes no file that is still open
    fs::remove_all(dir);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(WriteResults, TableOfNinetyEightLevels) {
    auto p = std::make_unique<Profile>();
    p->Z(1) = 10;
    p->S(1) = 35.1;
    p->T(1) = 15.2;
    p->RHO(1) = 1026.123456;
    p->PRES(1) = 100663.1;
    p->D(1) = 3.2;
    // Too wide, and the special values, inside one line; the line and the table go on.
    p->Z(2) = 100000000000000.0;
    p->S(2) = -0.0004;
    p->T(2) = -std::numeric_limits<double>::infinity();
    p->RHO(2) = std::numeric_limits<double>::infinity();
    p->PRES(2) = std::numeric_limits<double>::quiet_NaN();
    p->D(2) = -9999999999999.998;
    // Only LEVEL_COUNT levels are written.
    p->Z(99) = 1;

    std::string bytes;
    const std::vector<std::string> lines = written_lines(*p, bytes);
    EXPECT_EQ(bytes.size(), 11430u);
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines[0], HEADER);
    EXPECT_EQ(lines[1], WORKED_LINE);
    EXPECT_EQ(lines[2],
              " ******************              0.000          -Infinity           Infinity"
              "                NaN -9999999999999.998");
    std::string zeros;
    for (int f = 0; f < 6; ++f) zeros += std::string(14, ' ') + "0.000";
    for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i], zeros) << "line " << i + 1;
}

}  // namespace
