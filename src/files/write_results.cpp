// WRITE_RESULTS.
#include "files/write_results.hpp"

void WRITE_RESULTS(const Profile&) {}
