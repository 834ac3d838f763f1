// The casts of a ragged array in the module _pycnova (python/bind_ragged.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds ragged_profiles to the module `m`.
void define_ragged(pybind11::module_& m);
