// The NetCDF library's C API: failures, files, variables and attributes.
#include "batch/netcdf/file.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/platform.hpp"

namespace batch::nc {

void check(int status, const std::string& what) {
    if (status == NC_NOERR) return;
    const int cause = errno;  // before any other call can change it
    if (const int full = platform::full_device_code(status > 0 ? status : cause); full != 0)
        throw FileError(what + ": " + platform::os_reason(full), full);
    throw FileError(what + ": " + nc_strerror(status));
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

namespace {

pycnova::CfType cf_type(nc_type type) {
    using pycnova::CfType;
    switch (type) {
        case NC_BYTE:
            return CfType::i8;
        case NC_UBYTE:
            return CfType::u8;
        case NC_SHORT:
            return CfType::i16;
        case NC_USHORT:
            return CfType::u16;
        case NC_INT:
            return CfType::i32;
        case NC_UINT:
            return CfType::u32;
        case NC_INT64:
            return CfType::i64;
        case NC_UINT64:
            return CfType::u64;
        case NC_FLOAT:
            return CfType::f32;
        case NC_DOUBLE:
            return CfType::f64;
        case NC_CHAR:
            return CfType::text;
        case NC_STRING:
            return CfType::string;
        default:
            return CfType::other;
    }
}

// Attribute `number` of `varid` as stored: a text, the first of its strings, or its numbers.
pycnova::CfAttribute attribute(int ncid, int varid, int number) {
    char name[NC_MAX_NAME + 1] = {};
    check(nc_inq_attname(ncid, varid, number, name), "an attribute");
    nc_type type = NC_NAT;
    std::size_t length = 0;
    check(nc_inq_att(ncid, varid, name, &type, &length), name);
    pycnova::CfAttribute a{name, cf_type(type), {}, {}};
    if (type == NC_CHAR) {
        a.text = text_attribute(ncid, varid, name);
    } else if (type == NC_STRING && length > 0) {
        std::vector<char*> strings(length, nullptr);
        check(nc_get_att_string(ncid, varid, name, strings.data()), name);
        if (strings[0] != nullptr) a.text = strings[0];
        (void)nc_free_string(length, strings.data());
    } else if (is_numeric(type)) {
        a.numbers = number_attribute(ncid, varid, name);
    }
    return a;
}

}  // namespace

pycnova::CfFile describe(int ncid) {
    pycnova::CfFile file;
    int ndims = 0, nvars = 0;
    check(nc_inq_ndims(ncid, &ndims), "the dimensions");
    std::vector<int> dimids(static_cast<std::size_t>(ndims));
    check(nc_inq_dimids(ncid, &ndims, dimids.data(), 0), "the dimensions");
    for (const int id : dimids)
        file.dimensions.push_back({dimension_name(ncid, id), dimension_length(ncid, id)});
    check(nc_inq_nvars(ncid, &nvars), "the variables");
    for (int id = 0; id < nvars; ++id) {
        const Variable v = variable(ncid, id);
        pycnova::CfStoredVariable out{v.name, cf_type(v.type), {}, {}};
        for (const int dim : v.dims)
            out.dims.push_back(
                static_cast<std::size_t>(std::find(dimids.begin(), dimids.end(), dim) - dimids.begin()));
        int natts = 0;
        check(nc_inq_varnatts(ncid, id, &natts), v.name);
        for (int k = 0; k < natts; ++k) out.attributes.push_back(attribute(ncid, id, k));
        file.variables.push_back(std::move(out));
    }
    return file;
}

}  // namespace batch::nc
