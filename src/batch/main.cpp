// pycnova-batch: the profile computation for many casts, from cast files, directories of them,
// tables, NetCDF grids and collections and .cnv files, with the program's results.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/netcdf/netcdf.hpp"
#include "batch/options.hpp"
#include "batch/run/cruise.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/progress.hpp"
#include "batch/run/run.hpp"
#include "platform/platform.hpp"
#include "pycnova/echo.hpp"
#include "pycnova/geostrophic.hpp"
#include "pycnova/grid_velocity.hpp"
#include "pycnova/number.hpp"
#include "pycnova/quality.hpp"
#include "pycnova/reader.hpp"
#include "pycnova/vertical.hpp"

using pycnova::echoed;

namespace {

using batch::Failure;
using batch::refusal;
using batch::SOME_FAILED;
using batch::SUCCESS;
using batch::USAGE_ERROR;

constexpr const char* VERSION = "pycnova-batch " PYCNOVA_VERSION;

// The groups of options --help shows, in its order, each with its options by their long names; the
// manual page has a subsection of each.
struct OptionGroup {
    const char* name;
    std::array<const char*, 8> options;
};
constexpr OptionGroup OPTION_GROUPS[] = {
    {"Results", {"--output-dir", "--levels", "--jobs", "--tables"}},
    {"Cast files", {"--pressure"}},
    {"Missing values and the reference level",
     {"--skip-missing", "--reference-depth", "--reference-pressure"}},
    {"Velocities between casts", {"--velocities", "--grid", "--equator"}},
    {"NetCDF grids and collections", {"--var"}},
    {".cnv files and cruises",
     {"--column", "--downcast", "--qc", "--no-qc", "--no-range-check", "--position", "--verbose",
      "--netcdf"}},
};

// An option of the command line: a flag sets its bool; any other takes its text into its string, or
// each of its texts into its vector where it may be given again, and --help shows it by `placeholder`.
struct OptionRow {
    const char* names;
    const char* placeholder;
    std::variant<bool*, std::string*, std::vector<std::string>*> value;
    std::string help;
};

void add_option_row(CLI::App& app, const OptionRow& row) {
    if (bool* const* flag = std::get_if<bool*>(&row.value)) {
        app.add_flag(row.names, **flag, row.help);
        return;
    }
    std::string* const* text = std::get_if<std::string*>(&row.value);
    CLI::Option* const option =
        text != nullptr
            ? app.add_option(row.names, **text, row.help)
            : app.add_option(row.names, *std::get<std::vector<std::string>*>(row.value), row.help);
    // One text each time it is given: the inputs that follow are not its own.
    option->option_text(row.placeholder)->allow_extra_args(false);
}

void error_line(const std::string& text) {
    (void)platform::write_stream(platform::Stream::error, "pycnova-batch: " + text + "\n");
}

// Names `failure` on standard error, and gives the status it leads to.
int stopped_by(const Failure& failure) {
    (void)platform::write_stream(platform::Stream::error, batch::failure_line(failure));
    return failure.status;
}

// Each line of `text` as an error line of its own.
void error_lines(const std::string& text) {
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines += "pycnova-batch: " + text.substr(at, end + 1 - at);
        at = end + 1;
    }
    if (!lines.empty()) (void)platform::write_stream(platform::Stream::error, lines);
}

// The program's count (the default), "all", or another count of levels from 1.
Failure parse_levels(const std::string& text, std::int32_t& levels) {
    if (text == "all") {
        levels = pycnova::ALL_LEVELS;
        return {};
    }
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc{} || end != text.data() + text.size() || n < 1)
        return refusal("--levels: a count of levels from 1, or \"all\"");
    levels = n;
    return {};
}

// A finite number in the grammar of a table's fields (no hexadecimal) as `option` takes it; the
// refusal says it must be `what`, "a depth in metres".
Failure parse_finite(std::string_view option, std::string_view what, const std::string& text, double& value) {
    if (!pycnova::parse_number(text, value) || !std::isfinite(value))
        return refusal(std::string(option) + ": " + std::string(what) + ", a finite number");
    return {};
}

// The reference of every cast: the level of a depth in metres, or the point of a pressure in
// decibars (held in pascals, as the profile's pressure is).
Failure parse_reference(const std::string& depth_text, const std::string& pressure_text, bool depth_given,
                        bool pressure_given, pycnova::ProfileOptions& profile) {
    double value = 0.0;
    if (depth_given) {
        if (Failure refused = parse_finite("--reference-depth", "a depth in metres", depth_text, value))
            return refused;
        profile.reference_depth = value;
    }
    if (pressure_given) {
        if (Failure refused =
                parse_finite("--reference-pressure", "a pressure in decibars", pressure_text, value))
            return refused;
        if (depth_given) return refusal("--reference-depth and --reference-pressure: one or the other");
        profile.reference_pressure = value * pycnova::PASCALS_PER_DECIBAR;
    }
    return {};
}

// The step of the velocities' depth grid: a finite number above 0, in the same grammar.
Failure parse_grid_step(const std::string& text, std::optional<double>& step) {
    double value = 0.0;
    if (!pycnova::parse_number(text, value) || !std::isfinite(value) || !(value > 0.0))
        return refusal("--grid: must be a positive number of metres");
    step = value;
    return {};
}

// The way of a grid's velocities near the equator, by the core's names.
Failure parse_equator(const std::string& text, pycnova::Equator& equator) {
    if (const std::optional<pycnova::Equator> way = pycnova::equator_named(text)) {
        equator = *way;
        return {};
    }
    std::string names;
    for (const pycnova::EquatorName& e : pycnova::EQUATOR_NAMES)
        names += (names.empty() ? "" : " or ") + std::string(e.name);
    return refusal("--equator: " + names);
}

// The command line as a NetCDF result's history records it: each argument quoted for a POSIX shell
// where it holds anything but letters, digits and -_./=,:+@%.
std::string command_line(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i > 0) line += ' ';
        const bool plain = !arg.empty() && arg.find_first_not_of(
                                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               "0123456789-_./=,:+@%") == std::string_view::npos;
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// A count of worker threads from 1; more than batch::MAX_JOBS are taken as that many.
Failure parse_jobs(const std::string& text, unsigned& jobs) {
    unsigned long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error == std::errc::result_out_of_range && end == text.data() + text.size() && !text.empty() &&
        text.front() != '-')
        n = batch::MAX_JOBS;  // a count too large to hold is still more than the most
    else if (error != std::errc{} || end != text.data() + text.size() || n < 1)
        return refusal("-j: a count of worker threads from 1 (at most " + std::to_string(batch::MAX_JOBS) +
                       " are used)");
    jobs = static_cast<unsigned>(std::min<unsigned long long>(n, batch::MAX_JOBS));
    return {};
}

// The whole run; main adds only the last word on an exception nothing else caught.
int run_batch(int argc, char** argv) {
    batch::Options options;
    options.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, batch::MAX_JOBS);
    options.command_line = command_line(argc, argv);
    // The options' texts as given, each parsed once the command line is read.
    std::string levels = std::to_string(pycnova::LEVEL_COUNT);
    std::string jobs, reference_depth, reference_pressure, grid_step, equator, columns, qc;
    std::vector<std::string> variables;
    bool no_qc = false;
    bool no_range_check = false;

    CLI::App app{
        "Computes the in-situ density, pressure, specific-volume anomaly and geopotential anomaly of\n"
        "many casts, with pycnova's own code. Each input is one of:\n"
        "  a cast file         pycnova's input format, whatever its name\n"
        "  a directory         walked for cast files (*.dat), such as one directory per cast\n"
        "  -                   standard input: a table or a cast file\n"
        "  a table             *.csv with the columns cast,depth,salinity,temperature\n"
        "                      (or cast,pressure,... with a sea pressure [dbar])\n"
        "  a NetCDF file       *.nc, *.nc4, *.cdf: a CF grid or collection of profiles\n"
        "  a .cnv file         a CTD cast, or a cruise: a directory of them\n"
        "The manual page, man pycnova-batch, tells every result, rule and failure.",
        "pycnova-batch"};
    app.add_option("inputs", options.inputs,
                   "cast files, directories, tables, NetCDF files and .cnv files, any mix")
        ->required();
    // Every option but the inputs and --version, in the order --help shows them within their groups.
    const OptionRow option_rows[] = {
        {"-o,--output-dir", "DIR", &options.output_dir,
         "write the results under DIR, mirroring the inputs, instead of beside them"},
        {"--levels", "N|all", &levels,
         "levels of each cast: " + std::to_string(pycnova::LEVEL_COUNT) +
             " as the program (default), a count, or all"},
        {"-j,--jobs", "N", &jobs,
         "worker threads (default: every core; at most " + std::to_string(batch::MAX_JOBS) + ")"},
        {"--tables", "", &options.tables, "also write the fixed-format table of each cast of a table"},
        {"--pressure", "", &options.pressure,
         "the first column of every cast file is a sea pressure [dbar], each level's depth found "
         "from it (a table says so by a pressure column in place of depth)"},
        {"--skip-missing", "", &options.profile.nan_is_missing,
         "levels with a NaN (or, in a table, an empty field) are missing, left out of every cast"},
        {"--reference-depth", "DEPTH", &reference_depth,
         "the geopotential anomaly relative to the level of depth DEPTH [m] (default: the deepest level)"},
        {"--reference-pressure", "PRESSURE", &reference_pressure,
         "the geopotential anomaly relative to the pressure PRESSURE [dbar], between levels where "
         "no level has it"},
        {"--velocities", "", &options.velocities,
         "also write the geostrophic velocities between adjacent casts of a table (lat and lon "
         "columns) or of a cruise, "
         "and on a NetCDF grid over latitude and longitude"},
        {"--grid", "STEP", &grid_step,
         "tables and .cnv inputs with --velocities: the velocity on the depths 0, STEP, 2 STEP, ... [m] "
         "that both casts of a pair span"},
        {"--equator", "WAY", &equator,
         "NetCDF grids with --velocities: u near the equator, f-plane (default: none within " +
             std::to_string(static_cast<int>(pycnova::EQUATOR_BAND)) +
             " degrees) or beta (the beta-plane blend within " +
             std::to_string(static_cast<int>(pycnova::BETA_BAND)) + " degrees)"},
        {"--var", "KEY=NAME,...", &variables,
         "the variables by name, depth=NAME,salinity=NAME,temperature=NAME "
         "(default: by their CF standard_name)"},
        {"--column", "KEY=NAME,...", &columns,
         "the columns by short name, depth=NAME,salinity=NAME,temperature=NAME "
         "(default: the first of depSM, depFM, depS, depF, depSF, else of prDM, prdM, prSM, prM, pr, "
         "prDE, prdE; sal00, sal11; t090C, t190C, tv290C, t068C, t068, tv268C)"},
        {"--downcast", "", &options.downcast,
         "keep the levels from the first down to the deepest, leaving out each level "
         "not deeper than the last one kept"},
        {"--qc", "LIST", &qc,
         "the flags accepted, a comma-separated LIST: of a .cnv flag column (default: 0), of a "
         "profiling float's *_QC (default: 1,2); a level flagged otherwise is missing"},
        {"--no-qc", "", &no_qc, "take every scan or level whatever its flag"},
        {"--no-range-check", "", &no_range_check,
         "keep values outside the ocean's range (salinity 2 to 41, temperature -2.5 to 40 deg C), "
         "which are otherwise missing; a depth above -5 m is missing whatever"},
        {"--position", "FILE", &options.position_file,
         "a CSV file,lat,lon of positions for files whose header has none"},
        {"--verbose", "", &options.verbose, "name each station's position and where it was found"},
        {"--netcdf", "FILE", &options.netcdf,
         "also write the stations read as one CF collection of profiles, FILE"},
    };
    for (const OptionRow& row : option_rows) add_option_row(app, row);
    app.set_version_flag("--version", VERSION);
    for (const OptionGroup& group : OPTION_GROUPS)
        for (const char* name : group.options)
            if (name != nullptr) app.get_option(name)->group(group.name);
    try {
        app.parse(argc, argv);
        options.range_check = !no_range_check;
    } catch (const CLI::CallForHelp&) {
        const std::string help = app.help();
        (void)platform::write_stream(platform::Stream::output, help);
        return SUCCESS;
    } catch (const CLI::CallForVersion&) {
        (void)platform::write_stream(platform::Stream::output, std::string(VERSION) + "\n");
        return SUCCESS;
    } catch (const CLI::ParseError& e) {
        error_line(echoed(e.what()));  // it may quote an argument
        error_line("see pycnova-batch --help");
        return USAGE_ERROR;
    }
    if (Failure refused = parse_levels(levels, options.levels)) return stopped_by(refused);
    if (Failure refused =
            parse_reference(reference_depth, reference_pressure, app.count("--reference-depth") > 0,
                            app.count("--reference-pressure") > 0, options.profile))
        return stopped_by(refused);
    if (app.count("--grid") > 0)
        if (Failure refused = parse_grid_step(grid_step, options.grid)) return stopped_by(refused);
    if (options.grid && options.profile.reference_pressure)
        return stopped_by(
            refusal("--reference-pressure: not with --grid, whose reference is a depth "
                    "(--reference-depth)"));
    if (options.grid && options.profile.reference_depth &&
        !pycnova::is_grid_depth(*options.profile.reference_depth, *options.grid))
        return stopped_by(refusal("--reference-depth: " + echoed(reference_depth) +
                                  " is not a depth of the grid (--grid " + echoed(grid_step) + ")"));
    for (const std::string& text : variables)
        if (Failure refused = batch::parse_variable_names("--var", text, options.variables))
            return stopped_by(refused);
    if (!jobs.empty())
        if (Failure refused = parse_jobs(jobs, options.jobs)) return stopped_by(refused);
    if (app.count("--equator") > 0) {
        if (Failure refused = parse_equator(equator, options.equator)) return stopped_by(refused);
        if (!options.velocities)
            return stopped_by(refusal("--equator: the grid's velocities, with --velocities"));
    }
    if (!columns.empty())
        if (Failure refused = batch::parse_variable_names("--column", columns, options.columns))
            return stopped_by(refused);
    options.qc = !no_qc;
    if (app.count("--qc") > 0) {
        options.accepted_flags = pycnova::parse_flag_list(qc);
        if (!options.accepted_flags)
            return stopped_by(refusal("--qc: must be flags separated by commas, as 1,2"));
        if (no_qc) return stopped_by(refusal("--qc and --no-qc: one or the other"));
    }

    const auto start = std::chrono::steady_clock::now();
    if (!options.netcdf.empty() && !batch::NETCDF_SUPPORTED)
        return stopped_by(refusal("--netcdf: this build of pycnova-batch has no NetCDF support"));
    batch::Inputs inputs;
    {
        const Failure refused = batch::find_inputs(options, inputs);
        // What the walk passed over is named before the run, and fails it.
        error_lines(inputs.notes + inputs.problems);
        if (refused) return stopped_by(refused);
    }
    if (!options.netcdf.empty() && inputs.stations.empty())
        return stopped_by(
            refusal("--netcdf: the collection of a cruise, and no .cnv file is among the inputs"));
    batch::Cruise cruise;
    if (Failure refused = batch::plan_cruise(options, inputs, cruise)) return stopped_by(refused);
    if (Failure failed = batch::make_result_directories(options, inputs)) return stopped_by(failed);
    batch::Totals totals;
    if (inputs.casts.size() > 0 || !inputs.tables.empty() || !cruise.stations.empty())
        totals = batch::run(options, inputs, cruise);
    if (!inputs.grids.empty() && !totals.interrupted) platform::note_interrupts();
    for (const batch::Grid& grid : inputs.grids) {
        if (totals.interrupted || totals.stopped) break;
        batch::run_netcdf(options, grid, totals);
    }
    if (!cruise.stations.empty() && !totals.interrupted && !totals.stopped)
        batch::finish_cruise(options, cruise, totals);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)platform::write_stream(
        platform::Stream::error,
        batch::summary_line(totals.casts, totals.levels, totals.failed, seconds, totals.interrupted,
                            options.profile.reference_depth || options.profile.reference_pressure
                                ? std::optional(totals.without_reference)
                                : std::nullopt,
                            options.profile.nan_is_missing || !inputs.grids.empty()
                                ? std::optional(totals.empty)
                                : std::nullopt,
                            totals.out_of_range, totals.flagged, totals.with_reference == 0));
    if (totals.interrupted) platform::end_interrupted();
    const bool whole =
        totals.failed == 0 && !totals.stopped && !totals.failed_to_start && inputs.problems.empty();
    return whole ? SUCCESS : SOME_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    platform::set_floating_point();
    try {
        return run_batch(argc, argv);
    } catch (const std::exception& e) {  // out of memory, or a failure of the standard library
        error_line(e.what());
    } catch (...) {
        error_line("stopped by an unknown exception");
    }
    return SOME_FAILED;
}
