// READ_PROFILE: unit 1, the header step, the level steps, disconnect.
#include "program/read_profile.hpp"

#include <new>

#include "core/list_reader.hpp"
#include "program/connection.hpp"
#include "program/constants.hpp"
#include "program/report.hpp"

using pycnova::detail::NO_MEMORY;
using pycnova::detail::READ_DONE;
using pycnova::detail::read_step;
using pycnova::detail::Records;

using pycnova::detail::ByteSource;

namespace {

// The input connection as a byte source; a failed read ends the process with error 39 inside.
long read_connection(void* context, char* buffer, std::size_t capacity) {
    return static_cast<long>(READ_CHUNK(*static_cast<Connection*>(context), buffer, capacity));
}

}  // namespace

int read_levels(ByteSource source, Profile& profile, std::int32_t level_count) {
    try {
        Records records;
        records.source = source;
        if (const int error = read_step(records, {})) return error;
        for (std::int32_t i = 1; i <= level_count; ++i) {
            double* const targets[] = {&profile.Z(i), &profile.S(i), &profile.T(i)};
            if (const int error = read_step(records, targets)) return error;
        }
        return READ_DONE;
    } catch (const std::bad_alloc&) {  // the record buffer, or a token's copy, could not grow
        return NO_MEMORY;
    }
}

void READ_PROFILE(Profile& profile) {
    Connection& input = CONNECT_FILE(INPUT_UNIT, INPUT_FILE_NAME, platform::Purpose::input, true);
    if (const int error = read_levels({read_connection, &input}, profile, LEVEL_COUNT))
        FATAL_IO_ERROR(error, input);
    DISCONNECT(input);
}
