// The table of input kinds (kinds.hpp).
#include "batch/inputs/kinds.hpp"

namespace batch {

namespace {

// Whether `name` ends with the ASCII `extension`, in any case.
bool ends_with(platform::NativeView name, std::string_view extension) {
    if (extension.empty() || name.size() <= extension.size()) return false;
    const platform::NativeView tail = name.substr(name.size() - extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        auto c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<platform::NativeChar>(c - 'A' + 'a');
        if (c != static_cast<platform::NativeChar>(extension[i])) return false;
    }
    return true;
}

}  // namespace

const KindRow& kind_row(InputKind kind) {
    for (const KindRow& row : INPUT_KINDS)
        if (row.kind == kind) return row;
    return INPUT_KINDS[0];
}

std::optional<InputKind> kind_of_name(platform::NativeView name) {
    for (const KindRow& row : INPUT_KINDS)
        for (const std::string_view extension : row.extensions)
            if (ends_with(name, extension)) return row.kind;
    return std::nullopt;
}

InputKind kind_of_argument(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();  // held: a view of the temporary would dangle
    return kind_of_name(name.native()).value_or(InputKind::cast_file);
}

}  // namespace batch
