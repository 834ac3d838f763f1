// The core's NetCDF rule in the module _pycnova (python/bind_cf.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds the rule's functions to the module `m`.
void define_cf_inputs(pybind11::module_& m);
