// READ_PROFILE: the input profile file into Z, S and T.
#pragma once

#include "control/profile.hpp"

// Connects the input file as unit 1, skips its header record, reads Z, S and T of levels 1 to
// LEVEL_COUNT in free-form input and disconnects the file. Returns only on success.
void READ_PROFILE(Profile& profile);
