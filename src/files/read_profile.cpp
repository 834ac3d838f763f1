// READ_PROFILE.
#include "files/read_profile.hpp"

// Returns at once and leaves the passed profile unchanged.
void READ_PROFILE(Profile&) {}
