#!/usr/bin/env python3
"""The external names an archive defines outside its own namespaces.

Usage: exported_names.py ARCHIVE NAMESPACE... prints each defined external symbol of ARCHIVE (as nm
lists it) whose outermost namespace is none of NAMESPACE, demangled, and exits 1 if there is one.
Names of the standard library and fmt, which the library's objects carry as copies of the header
templates they instantiate (weak on ELF, COMDAT on PE), are the headers' own and not counted, nor are
the copies of <new>'s inline placement new and delete (an unoptimised build's), the compiler's
weak support names, nor the processor-feature record that the compiler's run-time
check of the processor defines in each object that asks (mingw's __cpu_model); a PE object's .refptr.
stub counts as the name it points to.
"""
import re
import subprocess
import sys

# nm's letters of symbols an object defines for others to link against.
STRONG = set("TDBRSCG")
WEAK = set("WVu")
# A header's instantiations, each object's weak copy of it.
HEADER_NAMESPACES = {"std", "__gnu_cxx", "__cxxabiv1", "fmt"}
# <substitution> abbreviations of the Itanium ABI for std:: names.
STD_ABBREVIATIONS = re.compile(r"S[tabsiod]")
SOURCE_NAME = re.compile(r"(\d+)")
# The compiler's own record of the processor's features, behind __builtin_cpu_supports.
CPU_FEATURES = {"__cpu_model", "__cpu_features2"}
# The placement forms of operator new and delete (size_t as unsigned int, long or long long), which
# <new> defines inline and no program may define again: an object that uses them unoptimised carries
# a copy of the header's own (weak on ELF, COMDAT on PE).
PLACEMENT_FORMS = re.compile(r"_Zn[wa][jmy]Pv|_Zd[la]PvS_")


def outermost_namespace(symbol):
    """The first component of a symbol's qualified name, "" for a name at global scope."""
    if not symbol.startswith("_Z"):
        return ""  # a C name
    rest = symbol[2:]
    while True:  # typeinfo, its name, vtable, VTT, guard variable, reference temporary: of a name
        special = re.match(r"T[IVST]|GV|GR|TH|TW|Z", rest)
        if not special:
            break
        rest = rest[special.end():]
    nested = rest.startswith("N")
    if nested:
        rest = re.sub(r"^N[rVKRO]*", "", rest)
    if STD_ABBREVIATIONS.match(rest):
        return "std"
    length = SOURCE_NAME.match(rest)
    if not length:
        return ""
    name = rest[length.end():length.end() + int(length.group(1))]
    return name if nested else ""


def leaked_names(archive, namespaces, nm="nm"):
    listing = subprocess.run([nm, "--defined-only", "--extern-only", archive], check=True,
                             capture_output=True, text=True).stdout
    leaked = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] not in STRONG | WEAK:
            continue
        kind, symbol = fields[1], fields[2].removeprefix(".refptr.")
        outer = outermost_namespace(symbol)
        if outer in namespaces or outer in HEADER_NAMESPACES:
            continue
        if kind in WEAK and symbol.startswith(("__", "DW.ref.")):
            continue
        if PLACEMENT_FORMS.fullmatch(symbol):
            continue
        if symbol in CPU_FEATURES:
            continue
        leaked.append(symbol)
    if not leaked:
        return []
    demangled = subprocess.run(["c++filt"], input="\n".join(leaked), check=True, capture_output=True,
                               text=True).stdout.splitlines()
    return sorted(set(demangled))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    leaked = leaked_names(sys.argv[1], set(sys.argv[2:]))
    for name in leaked:
        print(name)
    return 1 if leaked else 0


if __name__ == "__main__":
    sys.exit(main())
