// Results written whole: a temporary name beside the result, then one rename into place.
#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "batch/batch.hpp"
#include "platform/platform.hpp"

namespace batch {

// Hidden, with the result's name, a number drawn once per run and a count.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
    static const unsigned long long run = std::random_device{}();
    static std::atomic<unsigned long long> count{0};
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + a temporary string at -O3.
    std::string file = ".";
    file += path.filename().string();
    file += '.';
    file += std::to_string(run);
    file += '-';
    file += std::to_string(count.fetch_add(1));
    file += ".tmp";
    std::filesystem::path name = path;
    name.replace_filename(file);
    return name;
}

int open_result(ResultFile& file, const std::filesystem::path& path) {
    file.path = path;
    file.temporary = temporary_name(path);
    file.out.open(file.temporary, std::ios::binary | std::ios::trunc);
    return file.out ? 0 : 30;
}

void append_result(ResultFile& file, std::string_view bytes) {
    file.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int finish_result(ResultFile& file) {
    file.out.close();
    std::error_code error;
    if (file.out) std::filesystem::rename(file.temporary, file.path, error);
    if (!file.out || error) {
        abandon_result(file);
        return 38;
    }
    return 0;
}

void abandon_result(ResultFile& file) {
    if (file.out.is_open()) file.out.close();
    std::error_code ignored;
    std::filesystem::remove(file.temporary, ignored);
}

int write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::write_unnamed(path.native(), bytes)) return 0;
    ResultFile file;
    if (const int error = open_result(file, path)) return error;
    append_result(file, bytes);
    return finish_result(file);
}

}  // namespace batch
