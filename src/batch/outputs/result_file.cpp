// Results through the platform's result files: complete under their names, or absent.
#include "batch/outputs/result_file.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/messages.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

IoFailure failed(int number, int os_code) { return os_code == 0 ? IoFailure{} : IoFailure{number, os_code}; }

}  // namespace

std::filesystem::path temporary_name(const std::filesystem::path& path) {
    return platform::temporary_name(path.native());
}

IoFailure open_result(ResultFile& file, const std::filesystem::path& path) {
    file.path = path;
    return failed(pycnova::catalogue::OPEN_FAILURE, platform::begin_result(path.native(), file.file));
}

IoFailure append_result(ResultFile& file, std::string_view bytes) {
    const IoFailure failure =
        failed(pycnova::catalogue::WRITE_ERROR, platform::append_result(file.file, bytes));
    if (failure) platform::abandon_result(file.file);
    return failure;
}

IoFailure finish_result(ResultFile& file) {
    return failed(pycnova::catalogue::WRITE_ERROR, platform::commit_result(file.file));
}

void abandon_result(ResultFile& file) { platform::abandon_result(file.file); }

bool is_open(const ResultFile& file) { return file.file.handle != platform::no_handle; }

IoFailure write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    bool made = false;
    const int code = platform::write_result(path.native(), bytes, made);
    return failed(made ? pycnova::catalogue::WRITE_ERROR : pycnova::catalogue::OPEN_FAILURE, code);
}

bool is_lasting(IoFailure failure) { return failure && platform::is_lasting(failure.os_code); }

}  // namespace batch
