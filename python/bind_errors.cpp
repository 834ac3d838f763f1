// A library error raised in Python as the exception type the package registered for its kind
// (pycnova/_errors.py), built from the error's parts: number, name, text, the file's path, line,
// column, level, token, detail and, for a section, the pair.
#include "bind_errors.hpp"

#include <exception>
#include <string>

namespace py = pybind11;

namespace {

// The types registered, held for the module's life (never released, so that no reference is
// dropped after the interpreter has gone).
py::handle registered[ERROR_KINDS];

void register_errors(const py::object& input, const py::object& cnv, const py::object& geostrophy,
                     const py::object& grid, const py::object& dataset, const py::object& no_variable) {
    const py::object types[ERROR_KINDS] = {input, cnv, geostrophy, grid, dataset, no_variable};
    for (std::size_t k = 0; k < ERROR_KINDS; ++k) {
        if (registered[k]) registered[k].dec_ref();
        registered[k] = types[k].inc_ref();
    }
}

// A text of the input as Python shows it: a cast file's bytes one character each (Latin-1), any
// other's as UTF-8 with the bytes that are none replaced.
py::object input_text(ErrorKind kind, const std::string& bytes) {
    PyObject* text =
        kind == INPUT ? PyUnicode_DecodeLatin1(bytes.data(), static_cast<py::ssize_t>(bytes.size()), nullptr)
                      : PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()), "replace");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

void raise(const Raised& r) {
    const pycnova::Error& e = r.error;
    const py::handle type = registered[r.kind] ? registered[r.kind] : py::handle(PyExc_ValueError);
    const py::object raised = type(
        e.number, std::string(pycnova::error_name(e.number)), std::string(pycnova::error_words(e.number)),
        r.path, e.line, e.column, e.level, input_text(r.kind, e.token), input_text(r.kind, e.detail), r.pair);
    PyErr_SetObject(type.ptr(), raised.ptr());
}

}  // namespace

void define_errors(py::module_& m) {
    m.def("register_errors", &register_errors, py::arg("input"), py::arg("cnv"), py::arg("geostrophy"),
          py::arg("grid"), py::arg("dataset"), py::arg("no_variable"));
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Raised& r) {
            try {
                raise(r);
            } catch (py::error_already_set& e) {
                e.restore();  // the exception could not be built: that failure is raised instead
            }
        }
    });
}
