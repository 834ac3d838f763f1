// The .cnv reader on files written here: header styles, positions in each spelling, bad flags,
// values filling their columns, line ends, the column choice, the downcast rule and every fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/cnv.hpp"

namespace {

namespace catalogue = pycnova::catalogue;

// A value right-justified in its 11 characters.
std::string field(const std::string& text) {
    return std::string(11 - std::min<std::size_t>(11, text.size()), ' ') + text;
}

std::string data_line(const std::vector<std::string>& values, const char* end = "\n") {
    std::string line;
    for (const std::string& v : values) line += field(v);
    return line + end;
}

// A ship profiler's header: NMEA lines, user lines, pressure, temperature, salinity and depth.
const std::string SHIP_HEADER =
    "* Ship CTD Data File:\n"
    "* FileName = C:\\data\\st012.hex\n"
    "* NMEA Latitude = 36 48.01 N\n"
    "* NMEA Longitude = 121 53.17 W\n"
    "* NMEA UTC (Time) = Aug 17 2019 14:02:11\n"
    "** Station: 12\n"
    "** Latitude: 10 00.00 N\n"
    "# nquan = 4\n"
    "# nvalues = 3\n"
    "# name 0 = prDM: Pressure, Digiquartz [db]\n"
    "# name 1 = t090C: Temperature [ITS-90, deg C]\n"
    "# name 2 = sal00: Salinity, Practical [PSU]\n"
    "# name 3 = depSM: Depth [salt water, m]\n"
    "# span 0 = 1.000, 3.000\n"
    "# interval = decibars: 1\n"
    "# start_time = Aug 17 2019 14:05:00 [NMEA time, header]\n"
    "# bad_flag = -9.990e-29\n"
    "# file_type = ascii\n"
    "*END*\n";  // line 19

std::string ship_file() {
    return SHIP_HEADER + data_line({"1.000", "15.1234", "33.5012", "0.993"}) +
           data_line({"2.000", "-9.990e-29", "33.5020", "1.986"}) +
           data_line({"3.000", "15.0001", "33.5100", "2.979"});
}

TEST(Cnv, ShipHeaderColumnsPositionAndBadFlags) {
    const pycnova::CnvCast r = pycnova::read_cnv(ship_file());
    ASSERT_FALSE(r.error) << r.error.text << " " << r.error.detail;
    const pycnova::CnvFile& f = r.file;
    ASSERT_EQ(f.columns.size(), 4u);
    EXPECT_EQ(f.columns[1].name, "t090C");
    EXPECT_EQ(f.columns[1].long_name, "Temperature");
    EXPECT_EQ(f.columns[1].unit, "ITS-90, deg C");
    EXPECT_EQ(f.columns[0].long_name, "Pressure, Digiquartz");
    // The NMEA lines win over the user's latitude.
    ASSERT_TRUE(f.position);
    EXPECT_EQ(f.position->lat, 36.0 + 48.01 / 60.0);
    EXPECT_EQ(f.position->lon, -(121.0 + 53.17 / 60.0));
    EXPECT_EQ(f.position_source, pycnova::PositionSource::nmea);
    EXPECT_EQ(f.station, "12");
    EXPECT_EQ(f.start_time, "Aug 17 2019 14:05:00");
    EXPECT_EQ(f.start_iso, "2019-08-17T14:05:00");
    EXPECT_EQ(f.header_lines, 19);
    EXPECT_EQ((std::vector<std::int64_t>{20, 21, 22}), r.lines);
    EXPECT_EQ((std::vector<double>{0.993, 1.986, 2.979}), r.cast.z);
    EXPECT_EQ(r.cast.s[2], 33.51);
    EXPECT_TRUE(std::isnan(r.cast.t[1]));  // the bad flag
    EXPECT_EQ(r.cast.t[2], 15.0001);
    EXPECT_TRUE(std::isnan(f.values[1][1]));
}

TEST(Cnv, SmallProfilerUserPositionCrLfAndValuesFillingTheirColumns) {
    // No NMEA lines, user lines with '=' and short keys, CR LF, values of 11 characters touching.
    std::string bytes =
        "* Self-contained profiler V4.0\r\n"
        "** Lat = 36.8002 S\r\n"
        "** Lon: -12.5\r\n"
        "# nquan = 3\r\n"
        "# name 0 = depFM: Depth [fresh water, m]\r\n"
        "# name 1 = t068C: Temperature [IPTS-68, deg C]\r\n"
        "# name 2 = sal11: Salinity, Practical, 2 [PSU]\r\n"
        "# bad_flag = -9.990e-29\r\n"
        "*END*\r\n";
    bytes += "1234.567891-9.9900e-2934.56789012\r\n";  // three values of 11 characters
    bytes += data_line({"1250.5", "2.5", "34.9"}, "\r\n");
    const pycnova::CnvCast r = pycnova::read_cnv(bytes);
    ASSERT_FALSE(r.error) << r.error.text << " " << r.error.detail;
    ASSERT_TRUE(r.file.position);
    EXPECT_EQ(r.file.position->lat, -36.8002);
    EXPECT_EQ(r.file.position->lon, -12.5);
    EXPECT_EQ(r.file.position_source, pycnova::PositionSource::user);
    EXPECT_EQ(r.file.start_iso, "");
    EXPECT_EQ((std::vector<double>{1234.567891, 1250.5}), r.cast.z);
    EXPECT_TRUE(std::isnan(r.cast.t[0]));
    EXPECT_EQ(r.cast.s[0], 34.56789012);
    EXPECT_EQ(r.file.columns[2].long_name, "Salinity, Practical, 2");
}

// Lines end in LF, CR LF or CR alone, as a table's lines do: the same file in each form reads alike,
// its lines counted the same, in memory and as a stream cut into blocks anywhere.
TEST(Cnv, EveryFormOfLineEnd) {
    const pycnova::CnvCast lf = pycnova::read_cnv(ship_file());
    ASSERT_FALSE(lf.error) << lf.error.text;
    for (const char* end : {"\r\n", "\r"}) {
        std::string bytes;
        for (const char c : ship_file()) bytes += c == '\n' ? std::string(end) : std::string(1, c);
        std::vector<pycnova::CnvCast> reads;
        reads.push_back(pycnova::read_cnv(bytes));
        for (const std::size_t step : {1u, 2u, 7u, 4096u}) {
            struct Source {
                std::string_view text;
                std::size_t step, at = 0;
                static long read(void* context, char* buffer, std::size_t capacity) {
                    Source& s = *static_cast<Source*>(context);
                    const std::size_t n = std::min({capacity, s.step, s.text.size() - s.at});
                    std::memcpy(buffer, s.text.data() + s.at, n);
                    s.at += n;
                    return static_cast<long>(n);
                }
            } source{bytes, step};
            reads.push_back(pycnova::read_cnv(pycnova::ByteStream{Source::read, &source}, 1u << 16));
        }
        for (const pycnova::CnvCast& r : reads) {
            ASSERT_FALSE(r.error) << end << ": " << r.error.text << " at line " << r.error.line;
            EXPECT_EQ(r.file.header_lines, lf.file.header_lines) << end;
            EXPECT_EQ(r.lines, lf.lines) << end;
            EXPECT_EQ(r.cast.z, lf.cast.z) << end;
            EXPECT_EQ(r.file.start_iso, lf.file.start_iso) << end;
        }
    }
}

TEST(Cnv, CoordinateSpellings) {
    struct Case {
        const char* text;
        bool latitude;
        double want;  // NaN: refused
    };
    const double NO = std::nan("");
    const Case cases[] = {
        {"36 48.01 N", true, 36.0 + 48.01 / 60.0},
        {"36 48.01 S", true, -(36.0 + 48.01 / 60.0)},
        {"36 48.01s", true, -(36.0 + 48.01 / 60.0)},
        {"-36 48.01", true, -(36.0 + 48.01 / 60.0)},
        {"-0 30.0", true, -0.5},
        {"121 53.17 W", false, -(121.0 + 53.17 / 60.0)},
        {"121 53.17 E", false, 121.0 + 53.17 / 60.0},
        {"-36.8002", true, -36.8002},
        {"36.8002 S", true, -36.8002},
        {"  +12.5  ", false, 12.5},
        {"36 48.01 E", true, NO},   // a longitude's hemisphere on a latitude
        {"-36.8 S", true, NO},      // a sign and a hemisphere
        {"36 61.0 N", true, NO},    // minutes of 60 or more
        {"36.5 10.0 N", true, NO},  // minutes after fractional degrees
        {"91.0", true, NO},
        {"", true, NO},
        {"N", true, NO},
        {"unknown", false, NO},
        {"36 48.01 N extra", true, NO},
        {"91 00.00 N", true, NO},    // an NMEA latitude past the pole
        {"36 60.00 N", true, NO},    // minutes of 60
        {"181 00.00 E", false, NO},  // an NMEA longitude past 180
        {"180 00.00 W", false, -180.0},
        {"181.5", false, 181.5},  // without a hemisphere, as a position may be given
    };
    for (const Case& c : cases) {
        const std::optional<double> got = pycnova::parse_coordinate(c.text, c.latitude);
        if (std::isnan(c.want)) {
            EXPECT_FALSE(got) << c.text << " gave " << *got;
        } else {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.want) << c.text;
            EXPECT_EQ(std::signbit(*got), std::signbit(c.want)) << c.text;
        }
    }
}

std::string small_header(const std::string& lines) {
    return "* profiler\n" + lines +
           "# name 0 = depSM: Depth [salt water, m]\n"
           "# name 1 = t090C: Temperature [ITS-90, deg C]\n"
           "# name 2 = sal00: Salinity, Practical [PSU]\n"
           "*END*\n";  // line 5 without extra lines
}

TEST(Cnv, PositionMissingOrUnreadable) {
    const pycnova::CnvCast none = pycnova::read_cnv(small_header("") + data_line({"1", "10", "35"}));
    ASSERT_FALSE(none.error);
    EXPECT_FALSE(none.file.position);
    EXPECT_EQ(none.file.position_source, pycnova::PositionSource::none);
    EXPECT_EQ(none.file.position_problem, "");

    const pycnova::CnvCast bad = pycnova::read_cnv(
        small_header("** Latitude: north-ish\n** Longitude: 10 E\n") + data_line({"1", "10", "35"}));
    ASSERT_FALSE(bad.error);
    EXPECT_FALSE(bad.file.position);
    EXPECT_EQ(bad.file.position_problem, "line 2: ** Latitude: north-ish");
}

TEST(Cnv, ColumnsChosenByName) {
    const std::string bytes =
        "# name 0 = depSM: Depth [salt water, m]\n"
        "# name 1 = t090C: Temperature [ITS-90, deg C]\n"
        "# name 2 = t190C: Temperature, 2 [ITS-90, deg C]\n"
        "# name 3 = sal00: Salinity, Practical [PSU]\n"
        "# name 4 = sal11: Salinity, Practical, 2 [PSU]\n"
        "# name 5 = depFM: Depth [fresh water, m]\n"
        "*END*\n" +
        data_line({"1", "10", "11", "35", "36", "1.1"});
    const pycnova::CnvCast usual = pycnova::read_cnv(bytes);
    ASSERT_FALSE(usual.error);
    EXPECT_EQ(usual.depth_column, 0u);
    EXPECT_EQ(usual.temperature_column, 1u);
    EXPECT_EQ(usual.salinity_column, 3u);
    const pycnova::CnvCast chosen = pycnova::read_cnv(bytes, {{"depFM", "sal11", "t190C"}, false});
    ASSERT_FALSE(chosen.error);
    EXPECT_EQ(chosen.cast.z[0], 1.1);
    EXPECT_EQ(chosen.cast.s[0], 36.0);
    EXPECT_EQ(chosen.cast.t[0], 11.0);
}

TEST(Cnv, Faults) {
    const std::string three = small_header("");
    struct Case {
        const char* name;
        std::string bytes;
        const char* depth_column;  // chosen with the options, or nullptr for the usual names
        int number;                // the catalogue's
        std::int64_t line, column;
        std::string token, detail;
    };
    const Case cases[] = {
        {"binary",
         "* x\n# nquan = 3\n# file_type = binary\n*END*\n\x01\x02\x00",
         {},
         catalogue::CNV_BINARY,
         3,
         0,
         "",
         ""},
        {"no end", "* x\n# nquan = 3\n", {}, catalogue::CNV_NO_END, 2, 0, "", ""},
        {"not a .cnv", "depth,salinity,temperature\n1,35,10\n", {}, catalogue::CNV_NO_END, 2, 0, "", ""},
        {"no data", three + "\n  \r\n", {}, catalogue::CNV_NO_DATA, 5, 0, "", ""},
        {"no columns", "* x\n*END*\n" + data_line({"1"}), {}, catalogue::CNV_NO_COLUMNS, 2, 0, "", ""},
        {"a name line missing",
         "# name 0 = depSM: Depth\n# name 2 = t090C: T\n*END*\n",
         {},
         catalogue::CNV_NO_COLUMNS,
         3,
         0,
         "",
         "no # name 1 line"},
        {"nquan disagrees",
         "# nquan = 4\n# name 0 = depSM: Depth\n*END*\n",
         {},
         catalogue::CNV_COLUMN_COUNT,
         3,
         0,
         "",
         "nquan = 4 and 1 name lines"},
        {"bad number",
         three + data_line({"1", "10", "35"}) + data_line({"2", "1O.5", "35"}),
         {},
         catalogue::CNV_BAD_NUMBER,
         7,
         19,
         "1O.5",
         "column t090C"},
        {"bad flag unreadable",
         "# bad_flag = none\n*END*\n",
         {},
         catalogue::CNV_BAD_NUMBER,
         1,
         0,
         "none",
         ""},
        {"too few values",
         three + "   1.0  10.0\n",
         {},
         catalogue::CNV_VALUE_COUNT,
         6,
         13,
         "",
         "2 values where the header names 3 columns"},
        {"too many values",
         three + "   1.0  10.0  35.0  7\n",
         {},
         catalogue::CNV_VALUE_COUNT,
         6,
         21,
         "7",
         "more values than the header's 3 columns"},
        {"no depth nor pressure",
         "# name 0 = c0S/m: Conductivity [S/m]\n# name 1 = t090C: T\n# name 2 = sal00: S\n*END*\n" +
             data_line({"1", "10", "35"}),
         {},
         catalogue::CNV_NO_DEPTH,
         4,
         0,
         "",
         "the columns are c0S/m, t090C, sal00"},
        {"a chosen depth absent", three + data_line({"1", "10", "35"}), "depFM", catalogue::CNV_NO_COLUMN, 5,
         0, "", "depth depFM: the columns are depSM, t090C, sal00"},
        {"no salinity",
         "# name 0 = depSM: D\n# name 1 = t090C: T\n*END*\n" + data_line({"1", "10"}),
         {},
         catalogue::CNV_NO_COLUMN,
         3,
         0,
         "",
         "salinity (none of the usual names): the columns are depSM, t090C"},
        {"a raw cast",
         small_header("# bad_flag = -9.990e-29\n") + data_line({"1", "10", "35"}) +
             data_line({"2", "10", "35"}) + data_line({"-9.990e-29", "10", "35"}) +
             data_line({"2", "10", "35"}),
         {},
         catalogue::CNV_DEPTH_NOT_INCREASING,
         10,
         0,
         "",
         "depth 2 after 2"},
    };
    // The options are made here, not held in the table: GCC 12 at -O3 warns falsely that the
    // strings of options braced into an array may be used uninitialized.
    for (const Case& c : cases) {
        pycnova::CnvOptions options;
        if (c.depth_column != nullptr) options.columns.depth = c.depth_column;
        const pycnova::CnvCast r = pycnova::read_cnv(c.bytes, options);
        EXPECT_EQ(r.error.number, c.number) << c.name << ": " << r.error.text;
        EXPECT_EQ(r.error.line, c.line) << c.name;
        EXPECT_EQ(r.error.column, c.column) << c.name;
        EXPECT_EQ(r.error.token, c.token) << c.name;
        EXPECT_EQ(r.error.detail, c.detail) << c.name;
        EXPECT_TRUE(r.cast.z.empty()) << c.name;
    }
}

// The variants the processing software's generations write: older and newer column names, depth in
// feet, a line of column labels after *END*, and an nvalues that the data lines disagree with.
TEST(Cnv, ReadsTheVariantsOfEachGeneration) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<double> z, t;
    };
    const auto header = [](const char* depth, const char* temperature, const char* more = "") {
        return std::string("# nvalues = 2\n# name 0 = ") + depth + "\n# name 1 = " + temperature +
               "\n# name 2 = sal00: Salinity [PSU]\n" + more + "*END*\n";
    };
    const std::string rows = data_line({"1.5", "10.25", "35"}) + data_line({"3", "9.5", "35"});
    const Case cases[] = {
        {"depS and t068",
         header("depS: Depth [salt water, m]", "t068: Temperature [IPTS-68, deg C]") + rows,
         {1.5, 3},
         {10.25, 9.5}},
        {"depF and tv290C",
         header("depF: Depth [fresh water, m]", "tv290C: Temperature [ITS-90, deg C]") + rows,
         {1.5, 3},
         {10.25, 9.5}},
        {"depth in feet",
         header("depSF: Depth [salt water, ft]", "t090C: Temperature [ITS-90, deg C]") + rows,
         {1.5 * 0.3048, 3 * 0.3048},
         {10.25, 9.5}},
        {"labels after *END*",
         header("depSM: Depth [salt water, m]", "t090C: T") + "      Depth       Temp   Salinity\n" + rows,
         {1.5, 3},
         {10.25, 9.5}},
        {"fewer lines than nvalues",
         header("depSM: D", "t090C: T") + data_line({"1.5", "10.25", "35"}),
         {1.5},
         {10.25}},
        {"more lines than nvalues",
         header("depSM: D", "t090C: T") + rows + data_line({"4", "9", "35"}),
         {1.5, 3, 4},
         {10.25, 9.5, 9}},
    };
    for (const Case& c : cases) {
        const pycnova::CnvCast r = pycnova::read_cnv(c.bytes);
        ASSERT_FALSE(r.error) << c.name << ": " << r.error.text << " " << r.error.detail;
        EXPECT_EQ(r.cast.z, c.z) << c.name;
        EXPECT_EQ(r.cast.t, c.t) << c.name;
        EXPECT_EQ(r.file.nvalues, std::optional<std::size_t>(2)) << c.name;
    }
    // The labels' line is known, and a line of labels later on is still a bad number.
    const std::string labelled =
        header("depSM: D", "t090C: T") + "Depth Temp Sal\n" + rows + "Depth Temp Sal\n";
    const pycnova::CnvCast r = pycnova::read_cnv(labelled);
    EXPECT_EQ(r.file.label_line, 6);
    EXPECT_EQ(r.error.number, catalogue::CNV_BAD_NUMBER);
    EXPECT_EQ(r.error.line, 9);
}

TEST(Cnv, DowncastKeepsTheWayDown) {
    // Down to 4 m with a loop at 2 m, a missing depth, then back up.
    std::string bytes =
        "# name 0 = depSM: D\n# name 1 = t090C: T\n# name 2 = sal00: S\n# bad_flag = -9.990e-29\n*END*\n";
    for (const char* z : {"1", "2", "1.5", "2", "3", "-9.990e-29", "4", "3", "2"})
        bytes += data_line({z, "10", "35"});
    const pycnova::CnvCast plain = pycnova::read_cnv(bytes);
    EXPECT_EQ(plain.error.number, catalogue::CNV_DEPTH_NOT_INCREASING);
    EXPECT_EQ(plain.error.line, 8);
    EXPECT_EQ(plain.error.detail, "depth 1.5 after 2");

    const pycnova::CnvCast down = pycnova::read_cnv(bytes, {{}, true});
    ASSERT_FALSE(down.error);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), down.cast.z);
    EXPECT_EQ((std::vector<std::int64_t>{6, 7, 10, 12}), down.lines);
    EXPECT_EQ(down.left_out, 5u);
}

TEST(Cnv, MissingDepthKeptWithoutDowncast) {
    // A bad-flag depth is a missing level, not a break in the order.
    const std::string bytes = small_header("# bad_flag = -9.990e-29\n") + data_line({"1", "10", "35"}) +
                              data_line({"-9.990e-29", "10", "35"}) + data_line({"3", "10", "-9.990e-29"});
    const pycnova::CnvCast r = pycnova::read_cnv(bytes);
    ASSERT_FALSE(r.error) << r.error.detail;
    ASSERT_EQ(r.cast.z.size(), 3u);
    EXPECT_TRUE(std::isnan(r.cast.z[1]));
    EXPECT_TRUE(std::isnan(r.cast.s[2]));
}

}  // namespace

// The order of a cruise: by argument; within one, by start time, stations without one last; ties
// by name, and a tie on both kept as given.
TEST(Cnv, CruiseOrder) {
    using Key = pycnova::CruiseStationKey;
    const std::vector<Key> stations = {
        {1, "2019-08-17T14:02:11", "b.cnv"},  // 0
        {1, "", "a.cnv"},                     // 1: no start time, after those with one
        {0, "", "z.cnv"},                     // 2: the first argument, before every other
        {1, "2019-08-17T09:00:00", "c.cnv"},  // 3: earliest of its argument
        {1, "2019-08-17T14:02:11", "a.cnv"},  // 4: ties with 0 on time, first by name
        {1, "", "0.cnv"},                     // 5
        {2, "2000-01-01T00:00:00", "x.cnv"},  // 6: a later argument, however early
        {1, "2019-08-17T14:02:11", "a.cnv"},  // 7: ties with 4 on both, kept after it
    };
    EXPECT_EQ(pycnova::cruise_order(stations), (std::vector<std::size_t>{2, 3, 4, 7, 0, 5, 1, 6}));
    EXPECT_TRUE(pycnova::cruise_order({}).empty());
}
