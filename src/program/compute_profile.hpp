// COMPUTE_PROFILE: the profile computation over the program's checked profile arrays.
#pragma once

#include <cstdint>

#include "program/level_arrays.hpp"

// Pass 1 fills RHO, PRES, RHOO and DELTA of levels 1 to level_count from Z, S and T; pass 2
// integrates DELTA over PRES by the trapezoid rule upward from the last level into D.
void COMPUTE_PROFILE(Profile& profile, std::int32_t level_count, const double& REF_TEMPERATURE,
                     const double& REF_SALINITY);
