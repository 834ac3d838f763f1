"""The library's archives define names only in their own namespaces, so that a user's program that
links them keeps every name of its own."""
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT

sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]
import exported_names  # noqa: E402  the check that tools/ci/install.sh runs too

pytestmark = pytest.mark.skipif(shutil.which("nm") is None or shutil.which("c++filt") is None,
                                reason="binutils' nm and c++filt list an archive's names")


@pytest.mark.parametrize("archive, namespaces", [
    ("libpycnova.a", {"pycnova"}),
    ("libpycnova_platform.a", {"pycnova", "platform"}),
])
def test_built_archives_keep_their_names_in_their_namespaces(binary, archive, namespaces):
    path = Path(binary).parent / archive
    if not path.exists():
        pytest.skip(f"no {archive} beside the program")
    assert exported_names.leaked_names(str(path), namespaces) == []


@pytest.mark.parametrize("level", ["-O0", "-O2"])
def test_the_check_names_what_leaks_and_passes_what_is_kept(tmp_path, level):
    # At -O0 the placement forms of operator new and delete, inline in <new>, are weak copies in
    # each object that uses them, as the standard headers' own are; an inline function of global
    # scope, weak too, is a name of the object's own.
    compiler = shutil.which("c++") or pytest.skip("no C++ compiler")
    source = tmp_path / "names.cpp"
    source.write_text(
        '#include <new>\n'
        '#include <string>\n'
        'int helper(int x) { return x; }\n'
        'inline int twice(int x) { return 2 * x; }\n'
        'extern "C" int ROUTINE() { return 1; }\n'
        'int TABLE[2] = {1, 2};\n'
        'struct Shape { virtual ~Shape(); };\n'
        'Shape::~Shape() {}\n'
        'namespace pycnova {\n'
        'struct Kept { virtual ~Kept(); };\n'
        'Kept::~Kept() {}\n'
        'namespace detail { int inner = 3; }\n'
        'int (*twice_at)(int) = &twice;\n'
        'int* placed(void* p) { return new (p) int(1); }\n'
        'void unplaced(int* p) { ::operator delete(p, static_cast<void*>(p)); }\n'
        'std::string text(int n) { static const std::string s(static_cast<unsigned>(n), \'x\'); return s; }\n'
        '}\n'
        'namespace platform { int call() { return 2; } }\n')
    subprocess.run([compiler, "-std=c++20", level, "-c", str(source), "-o", str(tmp_path / "names.o")],
                   check=True)
    subprocess.run(["ar", "rc", str(tmp_path / "libnames.a"), str(tmp_path / "names.o")], check=True)
    leaked = exported_names.leaked_names(str(tmp_path / "libnames.a"), {"pycnova"})
    assert leaked == sorted(["ROUTINE", "Shape::~Shape()", "TABLE", "helper(int)", "platform::call()", "twice(int)",
                             "typeinfo for Shape", "typeinfo name for Shape", "vtable for Shape"])
    assert exported_names.leaked_names(str(tmp_path / "libnames.a"), {"pycnova", "platform"}) == sorted(
        ["ROUTINE", "Shape::~Shape()", "TABLE", "helper(int)", "twice(int)", "typeinfo for Shape",
         "typeinfo name for Shape", "vtable for Shape"])
