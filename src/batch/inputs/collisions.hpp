// The promise that no two inputs of a run write one result, and that no result replaces an input.
#pragma once

#include <filesystem>
#include <string>

#include "batch/inputs/inputs.hpp"
#include "batch/run/failure.hpp"

namespace batch {

// Compares the keys (naming.hpp) of every input and every result of `inputs`, paths relative to
// `current`. Returns no failure, or the refusal that names the two inputs or the input.
Failure check_collisions(const Inputs& inputs, const std::filesystem::path& current);

}  // namespace batch
