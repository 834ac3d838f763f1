"""pycnova-batch's --help and its manual page tell the same command line: the same options in the same
groups, and every kind of input named in both."""
import re

from conftest import ROOT
from test_batch import batch, run_batch  # noqa: F401  the batch fixture

MANUAL = ROOT / "docs" / "pycnova-batch.1"
# Each kind of input, as both texts must name it.
INPUT_KINDS = ["cast file", "directory", "standard input", "table", "NetCDF", "grid", "collection of profiles",
               ".cnv", "cruise"]
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*)")


def help_groups(text):
    """The description before the usage line of --help, and its options by group: the names of each
    option, as a tuple of its short and long names."""
    description, _, rest = text.partition("Usage:")
    groups, group = {}, None
    for line in rest.splitlines():
        if re.fullmatch(r"\S.*:", line):
            group = groups.setdefault(line[:-1], [])
        elif group is not None and (m := re.match(r"  (-\S+)", line)):
            group.append(tuple(m.group(1).split(",")))
    return description, groups


def plain(roff):
    """Roff source as words: comments gone, font escapes and \\- undone, lines joined."""
    lines = [line for line in roff.splitlines() if not line.startswith('.\\"')]
    text = re.sub(r"\\f[A-Z]|\\&|\\\(\w\w", " ", "\n".join(lines)).replace("\\-", "-")
    return text


def manual_groups(roff):
    """The options of the manual page's OPTIONS section by subsection (None before the first), from
    the tag of each item."""
    section = roff.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    groups, group = {None: set()}, None
    lines = section.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SS "):
            group = line[4:].strip()
            groups[group] = set()
        elif line == ".TP":
            groups[group].update(OPTION.findall(plain(lines[i + 1])))
    return groups


def test_help_and_manual_page_tell_the_same_options_in_the_same_groups(batch):
    done = run_batch(batch, ROOT, "--help")
    assert done.returncode == 0 and done.stderr == b""
    description, helped = help_groups(done.stdout.decode())
    helped.pop("Positionals")
    roff = MANUAL.read_text()
    documented = manual_groups(roff)

    # The general options stand before the first subsection; each other group of --help is one
    # subsection of the same name, in the same order, with the same options.
    names = {group: {name for option in options for name in option} for group, options in helped.items()}
    assert documented.pop(None) == names.pop("Options")
    assert list(documented) == list(names)
    assert documented == names

    # The synopsis shows every option by one of its names, and the page names no option anywhere
    # that --help does not show.
    synopsis = set(OPTION.findall(plain(roff.split("\n.SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0])))
    for option in (option for options in helped.values() for option in options):
        assert synopsis & set(option), option
    offered = {name for option in (o for options in helped.values() for o in options) for name in option}
    assert set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", plain(roff))) <= offered

    # Both name every kind of input.
    inputs = " ".join(plain(roff.split("\n.SH DESCRIPTION\n", 1)[1].split("\n.SH ", 1)[0]).split())
    for kind in INPUT_KINDS:
        assert kind in description, kind
        assert kind in inputs, kind
