// The one profile of a run: eight arrays indexed from 1, every access checked first.
#pragma once

#include <cstdint>

#include "program/constants.hpp"
#include "program/report.hpp"

// One array of the profile. Element i (1 to LEVEL_CAPACITY) is reached only through operator(),
// which passes the index through CHECK_INDEX with the array's name.
template <const char* Name>
struct LevelArray {
    double value[LEVEL_CAPACITY];

    double& operator()(std::int32_t i) {
        CHECK_INDEX(Name, i);
        return value[i - 1];
    }
    const double& operator()(std::int32_t i) const {
        CHECK_INDEX(Name, i);
        return value[i - 1];
    }
};

inline constexpr char NAME_Z[] = "Z";
inline constexpr char NAME_S[] = "S";
inline constexpr char NAME_T[] = "T";
inline constexpr char NAME_RHO[] = "RHO";
inline constexpr char NAME_PRES[] = "PRES";
inline constexpr char NAME_RHOO[] = "RHOO";
inline constexpr char NAME_DELTA[] = "DELTA";
inline constexpr char NAME_D[] = "D";

// An aggregate without constructors: a static Profile is zero-filled before the program starts.
struct Profile {
    LevelArray<NAME_Z> Z;          // depth, positive downward [m]
    LevelArray<NAME_S> S;          // salinity (practical salinity) [1]
    LevelArray<NAME_T> T;          // temperature [deg C]
    LevelArray<NAME_RHO> RHO;      // in-situ density [kg/m3]
    LevelArray<NAME_PRES> PRES;    // pressure [Pa]
    LevelArray<NAME_RHOO> RHOO;    // density of the reference ocean at the same depth [kg/m3]
    LevelArray<NAME_DELTA> DELTA;  // specific-volume anomaly [m3/kg]
    LevelArray<NAME_D> D;          // geopotential anomaly relative to the last level [m2/s2]
};
