// The NetCDF library's C API: failures, files, variables and attributes.
#include "batch/netcdf/file.hpp"

namespace batch::nc {

void check(int status, const std::string& what) {
    if (status != NC_NOERR) throw FileError(what + ": " + nc_strerror(status));
}

File::~File() {
    if (id >= 0) (void)nc_close(id);
}

Variable variable(int ncid, int varid) {
    char name[NC_MAX_NAME + 1] = {};
    int ndims = 0;
    Variable v;
    v.id = varid;
    check(nc_inq_var(ncid, varid, name, &v.type, &ndims, nullptr, nullptr), "a variable");
    v.name = name;
    v.dims.resize(static_cast<std::size_t>(ndims));
    check(nc_inq_vardimid(ncid, varid, v.dims.data()), v.name);
    return v;
}

std::string dimension_name(int ncid, int dimid) {
    char name[NC_MAX_NAME + 1] = {};
    check(nc_inq_dimname(ncid, dimid, name), "a dimension");
    return name;
}

std::size_t dimension_length(int ncid, int dimid) {
    std::size_t length = 0;
    check(nc_inq_dimlen(ncid, dimid, &length), "a dimension");
    return length;
}

std::string text_attribute(int ncid, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR || type != NC_CHAR) return {};
    std::string text(length, '\0');
    if (length > 0) check(nc_get_att_text(ncid, varid, name, text.data()), name);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::vector<double> number_attribute(int ncid, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR || !is_numeric(type)) return {};
    std::vector<double> values(length);
    if (length > 0) check(nc_get_att_double(ncid, varid, name, values.data()), name);
    return values;
}

bool has_attribute(int ncid, int varid, const char* name) {
    return nc_inq_attid(ncid, varid, name, nullptr) == NC_NOERR;
}

bool is_numeric(nc_type type) {
    switch (type) {
        case NC_BYTE:
        case NC_UBYTE:
        case NC_SHORT:
        case NC_USHORT:
        case NC_INT:
        case NC_UINT:
        case NC_INT64:
        case NC_UINT64:
        case NC_FLOAT:
        case NC_DOUBLE:
            return true;
        default:
            return false;
    }
}

}  // namespace batch::nc
