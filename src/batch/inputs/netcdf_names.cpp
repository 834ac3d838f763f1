// The --var option: the same with and without NetCDF.
#include <string>
#include <string_view>

#include "batch/netcdf/netcdf.hpp"
#include "batch/options.hpp"
#include "batch/run/messages.hpp"
#include "pycnova/ascii.hpp"

namespace batch {

Failure parse_variable_names(std::string_view option, const std::string& text, VariableNames& names) {
    const std::string named(option);
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos || equals + 1 == item.size())
            return refusal(named + ": \"" + std::string(item) +
                           "\" is not KEY=NAME (depth=, salinity=, temperature=)");
        const std::string_view key = item.substr(0, equals);
        std::string* name = key == "depth"         ? &names.depth
                            : key == "salinity"    ? &names.salinity
                            : key == "temperature" ? &names.temperature
                                                   : nullptr;
        if (name == nullptr)
            return refusal(named + ": unknown key \"" + std::string(key) +
                           "\" (depth, salinity or temperature)");
        if (!name->empty()) return refusal(named + ": " + std::string(key) + " named twice");
        *name = item.substr(equals + 1);
        if (comma == std::string_view::npos) return {};
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace batch
