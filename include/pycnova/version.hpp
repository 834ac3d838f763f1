// The version of the library, the one place it is written: the build (CMake's project version),
// pycnova-batch --version and the Python package's __version__ and metadata all read it from here.
#pragma once

namespace pycnova {

inline constexpr const char* VERSION = "0.1.0";

}  // namespace pycnova
