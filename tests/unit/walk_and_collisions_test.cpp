// pycnova-batch's inputs apart from the process: the walk of a tree, the key of a path and the rule
// that no two inputs write one result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "batch/inputs/collisions.hpp"
#include "batch/inputs/inputs.hpp"
#include "batch/inputs/kinds.hpp"
#include "batch/inputs/naming.hpp"
#include "batch/inputs/walk.hpp"
#include "batch/options.hpp"
#include "batch/run/messages.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh directory, removed again at the end of the test.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("pycnova-inputs-" + std::to_string(std::random_device{}()));
    Scratch() { fs::create_directories(root); }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void file(const std::string& name) const {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << "header\n";
    }
};

// The input paths of a walk, relative to `root`, and the problems it named.
std::vector<std::string> walked(const fs::path& root, unsigned jobs, std::string& problems) {
    batch::CastList list;
    const std::uint32_t folder = batch::add_root(list, root.native(), root.native());
    batch::walk_tree(list, folder, root.native(), jobs, problems);
    std::vector<std::string> paths;
    platform::NativeText input, result;
    for (std::size_t i = 0; i < list.size(); ++i) {
        batch::cast_paths(list, i, input, result);
        paths.push_back(fs::path(input).lexically_relative(root).generic_string());
    }
    return paths;
}

TEST(Walk, TakesCastFilesInPathOrderAndPassesOverHiddenNamesAndLinkedDirectories) {
    Scratch s;
    for (const char* name : {"b/x.dat", "b.dat", "Bz.Dat", "a/z/y.dat", ".hidden.dat", ".git/k.dat",
                             "a/.cache/deep/k.dat", "notes.txt", "c/output_pycnova.dat"})
        s.file(name);
    std::vector<std::string> expected = {"Bz.Dat", "a/z/y.dat", "b.dat", "b/x.dat"};
#ifndef _WIN32
    fs::create_symlink(s.root / "b.dat", s.root / "link.dat");
    fs::create_directory_symlink(s.root / "a", s.root / "linked");
    fs::create_symlink(s.root / "gone.dat", s.root / "dangling.dat");
    expected.push_back("link.dat");
#endif
    std::string problems;
    EXPECT_EQ(walked(s.root, 1, problems), expected);
#ifndef _WIN32
    EXPECT_EQ(problems, batch::shown(s.root / "dangling.dat") + ": a link that leads nowhere, passed over\n");
#endif
}

TEST(Walk, PiecesWalkedAtOnceJoinInTheOrderOfOneWalk) {
    Scratch s;
    for (int k = 0; k < 300; ++k)
        s.file(std::string("d").append(std::to_string(k * 7919 % 1000)).append("/input_example_pycnova.dat"));
    std::string one, many;
    const std::vector<std::string> alone = walked(s.root, 1, one);
    EXPECT_EQ(alone.size(), 300u);
#ifndef _WIN32  // where the separator sorts before the digits
    EXPECT_TRUE(std::is_sorted(alone.begin(), alone.end()));
#endif
    EXPECT_EQ(walked(s.root, 8, many), alone);
    EXPECT_EQ(one + many, "");
}

TEST(Walk, NamesADirectoryThatCannotBeListed) {
    Scratch s;
    std::string problems;
    EXPECT_TRUE(walked(s.root / "absent", 1, problems).empty());
    EXPECT_NE(problems.find(batch::shown(s.root / "absent") + ": cannot be listed: "), std::string::npos);
}

TEST(Kinds, EachArgumentHasOneKindAndItsResultOneName) {
    using batch::InputKind;
    const struct {
        const char* argument;
        InputKind kind;
        const char* result;  // beside it
    } cases[] = {
        {"d/cast.dat", InputKind::cast_file, "d/cast.out.txt"},
        {"d/input_example_pycnova.dat", InputKind::cast_file, "d/output_pycnova.dat"},
        {"notes.txt", InputKind::cast_file, "notes.out.txt"},  // any other name given is a cast file
        {"T.CSV", InputKind::table, "T.out.csv"},
        {"a.b.csv", InputKind::table, "a.b.out.csv"},    // the last extension off
        {".csv", InputKind::cast_file, ".csv.out.txt"},  // a hidden name, not an extension
        {"grid.NC4", InputKind::netcdf, "grid.out.nc"},
        {"levitus.cdf", InputKind::netcdf, "levitus.out.nc"},
        {"st01.Cnv", InputKind::cnv, "st01.out.csv"},
        {"-", InputKind::cast_file, "stdin.out.txt"},
    };
    for (const auto& c : cases) {
        const fs::path input = c.argument;
        const InputKind kind = batch::kind_of_argument(input);
        EXPECT_EQ(kind, c.kind) << c.argument;
        fs::path result;
        if (kind == InputKind::cast_file) {
            platform::NativeText name = input.parent_path().native();
            batch::append_component(name, {});  // a separator after a directory, none after nothing
            batch::append_result_name(name, input.filename().native());
            result = name;
        } else {
            result = batch::result_path(input.parent_path(), input, batch::kind_row(kind).result);
        }
        EXPECT_EQ(result, fs::path(c.result)) << c.argument;
    }
}

// The key of a path formed whole, and its hash formed piece by piece, as the check forms them.
std::string text_of(const fs::path& path, const fs::path& current) {
    batch::KeyText key;
    batch::key_path(key, path, batch::Keying{current});
    return key.text;
}

TEST(Key, OnePathOneKeyAndTheHashIsTheHashOfTheText) {
    const fs::path current = "/work/here";
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {"x.dat", "/work/here/x.dat", true}, {"./A/../B/X.Dat", "b/x.dat", true},
        {"/work//here/d/", "d", false},  // a directory's trailing separator is no name
        {"d/x.dat", "d/y.dat", false},       {"/x.dat", "/work/x.dat", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.a, current) == text_of(c.b, current), c.same) << c.a << " " << c.b;
        batch::KeyHash whole, pieces;
        whole.add(text_of(c.a, current));
        batch::key_root(pieces, c.a.parent_path(), batch::Keying{current});
        batch::key_name(pieces, c.a.filename().native());
        EXPECT_EQ(whole.hash, pieces.hash) << c.a;
    }
    EXPECT_EQ(text_of("/x.dat", current), "/x.dat");
    EXPECT_EQ(text_of("./A/../B/X.Dat", current), "/work/here/b/x.dat");
}

TEST(Collisions, NoTwoInputsWriteOneResultAndNoResultReplacesAnInput) {
    Scratch s;
    for (const char* name : {"d/sub/a.dat", "d/input_example_pycnova.dat", "m/A/x.dat", "m/a/x.dat",
                             "e/q.dat", "x.dat", "x.out.txt"})
        s.file(name);
    const std::string root = s.root.string() + "/";
    const struct {
        std::vector<std::string> inputs;
        std::string output_dir, refusal;
    } cases[] = {
        {{"d", "e"}, "", ""},
        {{"d", root + "d/sub/a.dat"}, "", "would both write"},
        {{"d", "./d/../d/sub/a.dat"}, "", "would both write"},
#ifndef _WIN32                                      // where A and a can both be
        {{"m"}, root + "out", "would both write"},  // A and a: one result where case is ignored
        {{"m"}, "", "would both write"},            // beside them too, on any system
#endif
        {{"x.dat", "x.out.txt"}, "", "would replace the input"},
        {{"d", "e"}, root + "out", ""},
        {{"d", "d"}, "", "would both write"},
    };
    const fs::path home = fs::current_path();
    fs::current_path(s.root);
    for (const auto& c : cases) {
        batch::Options options;
        options.inputs = c.inputs;
        options.output_dir = c.output_dir;
        batch::Inputs inputs;
        const batch::Failure refused = batch::find_inputs(options, inputs);
        if (c.refusal.empty()) {
            EXPECT_FALSE(refused) << c.inputs[0] << ": " << refused.message;
        } else {
            EXPECT_EQ(refused.status, batch::USAGE_ERROR) << c.inputs[0];
            EXPECT_NE(refused.message.find(c.refusal), std::string::npos)
                << c.inputs[0] << ": " << refused.message;
        }
    }
    fs::current_path(home);
}

}  // namespace
