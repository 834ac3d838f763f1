// The library's errors in the module _pycnova (python/bind_errors.cpp): a binding throws a core
// Error as a Raised, and the module's translator raises it as the exception type the package
// registered for its kind (pycnova/_errors.py), built from the error's parts.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "pycnova/error.hpp"

// The kinds of failure the package raises each as its own type: a cast file's, a .cnv file's, a
// section's, a grid's, a Dataset's variables refused, and no variable in a Dataset for an input.
enum ErrorKind : std::size_t { INPUT, CNV, GEOSTROPHY, GRID, DATASET, NO_VARIABLE, ERROR_KINDS };

struct Raised {
    ErrorKind kind;
    pycnova::Error error;
    pybind11::object path;  // the file's name as the caller gave it, or None
    std::size_t pair = 0;   // a section's pair at fault
};

// Adds register_errors, by which the package gives its types, and the translator of a Raised.
void define_errors(pybind11::module_& m);
