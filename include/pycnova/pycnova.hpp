// The whole library: the equation of state, the profile computation, the input reader, the table
// and the geostrophic velocity between stations and on a grid.
#pragma once

#include "pycnova/cast.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/cf_names.hpp"
#include "pycnova/cnv.hpp"
#include "pycnova/density.hpp"
#include "pycnova/echo.hpp"
#include "pycnova/error.hpp"
#include "pycnova/files.hpp"
#include "pycnova/geostrophic.hpp"
#include "pycnova/grid_velocity.hpp"
#include "pycnova/number.hpp"
#include "pycnova/place.hpp"
#include "pycnova/profile.hpp"
#include "pycnova/quality.hpp"
#include "pycnova/reader.hpp"
#include "pycnova/table.hpp"
#include "pycnova/version.hpp"
#include "pycnova/vertical.hpp"
