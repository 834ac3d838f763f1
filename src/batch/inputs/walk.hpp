// The walk of a directory argument for its cast files.
//
// The rule, the one a user of find(1) or rsync(1) expects by default: within a directory argument,
// every regular file whose name ends in .dat (in any case) is a cast file, also when reached through
// a symbolic link to it, except the program's result output_pycnova.dat; subdirectories are entered,
// but a symbolic link to a directory is not (no tree is walked twice and no walk loops); a name that
// starts with a dot is hidden, file and directory alike, and passed over with all below it; pipes,
// devices and sockets are passed over. A directory that cannot be listed, and a link named as a cast
// file that leads nowhere, are named with the reason: the run goes on without them and ends with
// status 1. Names are taken in the order of their whole paths as strings: within a directory the
// names sorted, a directory's name as if followed by its separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/kinds.hpp"

namespace batch {

// Walks `directory`, the root folder `root` of `list`, into `list`. Each directory or entry passed
// over for a failure adds a line "PATH: REASON" to `problems`. `jobs` threads at most list at once.
void walk_tree(CastList& list, std::uint32_t root, const platform::NativeText& directory, unsigned jobs,
               std::string& problems);

// The files of `kind` directly in `directory` (a cruise's stations), by the walk's rule for each
// entry and in its order; subdirectories are not entered. What is passed over for a failure adds a
// line to `problems`, as a walk's does.
std::vector<platform::NativeText> list_files(const platform::NativeText& directory, InputKind kind,
                                             std::string& problems);

// Adds a root folder with the input and result paths of its directory; returns the folder.
std::uint32_t add_root(CastList& list, platform::NativeText input, platform::NativeText result);

// The path of `folder` on its input side or its result side.
void append_folder(const CastList& list, std::uint32_t folder, bool result, platform::NativeText& path);

}  // namespace batch
