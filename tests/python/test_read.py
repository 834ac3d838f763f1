"""pycnova.read: the program's input format from a path, bytes or a file, for 98 levels or every
level given, and InputError with the catalogue's number and text and the place of the fault."""
import pickle

import pytest

import pycnova
from conftest import EXAMPLE

GOOD = [  # input, levels, (z, s, t)
    (b"h\n1 2 3\n4 5 6\n7 8 9\n\n\n", 2, ([1, 4], [2, 5], [3, 6])),  # what follows is not read
    (b"h\n1 2 3\n4 5 6\n7 8 9\n\n\n", None, ([1, 4, 7], [2, 5, 8], [3, 6, 9])),  # blank lines end the data
    (b"header\r\n1,,3\r\n4 5 6 / \r\n", None, ([1, 4], [0, 5], [3, 6])),  # a null value, a slash, CR LF
    (b"h\n2*1.5 4\n", 1, ([1.5], [1.5], [4])),  # a repeat count
]
BAD = [  # input, levels, number, line, column, level, token
    (b"h\n1 2 3\n4 x 6\n", 98, 59, 3, 3, 2, "x"),
    (b"h\n1 2 3\n4 5)\n", None, 59, 3, 4, 2, ")"),
    (b"h\n1 2 3\n4 1E400 6\n", 2, 64, 3, 3, 2, "1E400"),
    (b"h\n1 2 3\n", 98, 24, 3, 0, 2, ""),  # too few levels for the program
    (b"h\n1 2 3\n4 5 6\n 7 8\n", None, 24, 5, 0, 3, ""),  # a level cut short
    (b"", None, 24, 1, 0, 0, ""),  # no header line
]


@pytest.mark.parametrize("data, levels, expected", GOOD)
def test_levels_read(data, levels, expected):
    cast = pycnova.read(data, levels=levels)
    assert [list(column) for column in cast] == [[float(v) for v in column] for column in expected]


@pytest.mark.parametrize("data, levels, number, line, column, level, token", BAD)
def test_errors_carry_the_catalogue_and_the_place(data, levels, number, line, column, level, token):
    with pytest.raises(pycnova.InputError) as raised:
        pycnova.read(data, levels=levels)
    error = raised.value
    assert (error.number, error.line, error.column, error.level, error.token) == (number, line, column, level, token)
    assert isinstance(error, ValueError) and error.path is None
    message = str(error)
    assert f"(error {number}) at line {line}" in message
    assert error.text == message.split(" (error")[0] and "%" not in error.text  # the words, no template
    copy = pickle.loads(pickle.dumps(error))  # as a Dask worker hands it back
    assert (type(copy), str(copy), copy.token) == (type(error), message, token)


def test_a_path_bytes_and_a_file_read_alike(tmp_path):
    from_path = pycnova.read(EXAMPLE)
    with open(EXAMPLE, "rb") as f:
        from_file = pycnova.read(f)
    from_bytes = pycnova.read(EXAMPLE.read_bytes())
    for columns in (from_file, from_bytes, pycnova.read(str(EXAMPLE), levels=None)):
        assert all((a == b).all() for a, b in zip(columns, from_path))
    bad = tmp_path / "bad.dat"
    bad.write_bytes(b"h\n1 2 3\n")
    with pytest.raises(pycnova.InputError, match=f"^{bad}: end-of-file during read") as raised:
        pycnova.read(bad)
    assert raised.value.path == str(bad)
    with pytest.raises(FileNotFoundError):
        pycnova.read(tmp_path / "absent.dat")
    with open(EXAMPLE) as text, pytest.raises(TypeError, match="binary mode"):
        pycnova.read(text)


LONG = "7" * 10_000


@pytest.mark.parametrize("call, exception, words", [
    (lambda: pycnova.read(EXAMPLE, levels=10**12), ValueError, "levels must be from 1 to 2147483647, or None"),
    (lambda: pycnova.read(EXAMPLE, levels=10**10_000), ValueError, "from 1 to 2147483647"),
    (lambda: pycnova.read(EXAMPLE.read_text()), ValueError, "has a line end: to read an input held in memory"),
    (lambda: pycnova.read(LONG), OSError, "File name too long"),
    (lambda: pycnova.read(b"h\n1 2 3\n4 " + LONG.encode() + b"x 6\n"), pycnova.InputError, "syntax error"),
])
def test_what_is_wrong_is_said_in_bounded_length(call, exception, words):
    with pytest.raises(exception, match=words) as raised:
        call()
    assert len(str(raised.value)) < 400
