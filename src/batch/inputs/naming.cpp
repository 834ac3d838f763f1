// The naming rule of results and the key of a path (see naming.hpp).
#include "batch/inputs/naming.hpp"

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/kinds.hpp"
#include "pycnova/files.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROGRAM_INPUT = pycnova::INPUT_FILE_NAME;
constexpr std::string_view PROGRAM_RESULT = pycnova::RESULT_FILE_NAME;

using platform::NativeView;

// Whether the native `name` is `ascii` in the case given, or in any case.
bool same_name(NativeView name, std::string_view ascii, bool any_case) {
    if (name.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = name[i];
        if (any_case && c >= 'A' && c <= 'Z') c = static_cast<platform::NativeChar>(c - 'A' + 'a');
        if (c != static_cast<platform::NativeChar>(ascii[i])) return false;
    }
    return true;
}

}  // namespace

fs::path directory_name(const fs::path& directory) {
    std::error_code error;
    fs::path whole = fs::weakly_canonical(directory, error);
    if (error) whole = fs::absolute(directory).lexically_normal();
    if (whole.has_filename()) return whole.filename();
    if (whole.has_parent_path() && whole.parent_path() != whole) return whole.parent_path().filename();
    return "root";
}

bool is_hidden(NativeView name) { return !name.empty() && name.front() == '.'; }

bool is_cast_name(NativeView name) {
    return kind_of_name(name) == InputKind::cast_file && !same_name(name, PROGRAM_RESULT, true) &&
           !is_hidden(name);
}

void append_result_stem(platform::NativeText& path, NativeView name) {
    if (same_name(name, STANDARD_INPUT, false)) {
        path.append(STANDARD_INPUT_NAME.begin(), STANDARD_INPUT_NAME.end());
        return;
    }
    const std::size_t dot = name.rfind('.');
    path.append(dot == 0 || dot == NativeView::npos ? name : name.substr(0, dot));
}

void append_result_name(platform::NativeText& path, NativeView name) {
    if (same_name(name, PROGRAM_INPUT, false)) {
        path.append(PROGRAM_RESULT.begin(), PROGRAM_RESULT.end());
        return;
    }
    append_result_stem(path, name);
    const std::string_view result = kind_row(InputKind::cast_file).result;
    path.append(result.begin(), result.end());
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the directory, then the file, as a path reads
fs::path result_path(const fs::path& home, const fs::path& input, std::string_view result) {
    platform::NativeText name;
    const fs::path file = input.filename();  // held: a view of the temporary would dangle
    append_result_stem(name, file.native());
    name.append(result.begin(), result.end());
    return home / fs::path(std::move(name));
}

void append_component(platform::NativeText& path, NativeView name) {
    if (!path.empty() && path.back() != '/' && path.back() != platform::native_separator)
        path += platform::native_separator;
    path.append(name);
}

std::string identity_text(const platform::FileIdentity& identity) {
    // Appended piece by piece: GCC 12 takes `"\x01" + std::to_string(...)` for an overlapping copy.
    std::string text(1, '\x01');
    text += std::to_string(identity.device);
    text += ':';
    text += std::to_string(identity.file);
    return text;
}

namespace {

std::string spelled_key(const fs::path& directory, const fs::path& current) {
    std::string key =
        path_text((directory.is_absolute() ? directory : current / directory).lexically_normal());
    while (!key.empty() && key.back() == '/') key.pop_back();
    pycnova::fold_case(key);
    return key;
}

// The identity of the deepest directory of `directory` that exists, and the names below it. A path
// of which nothing can be examined keeps its spelled key.
std::string identity_key(const fs::path& directory, const fs::path& current) {
    fs::path existing = directory;
    fs::path below;
    platform::FileIdentity identity;
    while (platform::file_identity(existing.native(), identity) != 0) {
        if (existing.empty() || !existing.has_relative_path()) return spelled_key(directory, current);
        below = existing.filename() / below;
        existing = existing.parent_path();
    }
    std::string key = identity_text(identity);
    for (const fs::path& name : below.lexically_normal()) {
        if (name.empty() || name == ".") continue;
        std::string text = path_text(name);
        pycnova::fold_case(text);
        key += '/';
        key += text;
    }
    return key;
}

}  // namespace

std::string root_key(const fs::path& directory, const Keying& keying) {
    return keying.by_identity ? identity_key(directory, keying.current)
                              : spelled_key(directory, keying.current);
}

}  // namespace batch
