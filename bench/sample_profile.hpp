// The bundled example profile, for the benchmarks: its text, and its levels already read.
#pragma once

#include <string>

#include "program/level_arrays.hpp"

// The whole text of examples/input_example_pycnova.dat.
const std::string& SAMPLE_TEXT();

// Z, S and T of the example's levels, every other array zero.
const Profile& SAMPLE_PROFILE();
