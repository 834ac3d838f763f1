// A whole result file by the platform's own steps, the same on every platform.
#include "platform/platform.hpp"

namespace platform {

int write_result(const NativeText& path, std::string_view bytes, bool& made) {
    Result result;
    made = false;
    if (const int code = begin_result(path, result)) return code;
    made = true;
    if (const int code = append_result(result, bytes)) {
        abandon_result(result);
        return code;
    }
    return commit_result(result);
}

}  // namespace platform
