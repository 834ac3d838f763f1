"""The failures the library reports, as exceptions: one base, Error, with the parts every failure
has, and one class for each kind of input. The compiled module raises them: they are registered
with it here, at import."""
from __future__ import annotations

from typing import Optional

from . import _pycnova
from ._utilities import shown, shown_path

__all__ = ["CnvError", "DatasetError", "Error", "GeostrophyError", "GridError", "InputError", "NoVariableError"]


class Error(ValueError):
    """A failure the library reports, its parts apart: the catalogue's error `number`, its `name` as
    a word ("syntax_error", "no_depth", "equator") and its `text`; the file's `path` (None when read
    from bytes), the `line` and `column` (byte) of the input and the `level` being read, each from 1
    and 0 where there is none; the `token` at fault ("" for none); the `detail` the text alone does
    not say ("" for none); and for a section, the `pair` at fault (stations pair and pair + 1)."""

    def __init__(self, number: int, name: str, text: str, path: Optional[str] = None, line: int = 0,
                 column: int = 0, level: int = 0, token: str = "", detail: str = "", pair: int = 0):
        self.number, self.name, self.text, self.path = number, name, text, path
        self.line, self.column, self.level = line, column, level
        self.token, self.detail, self.pair = token, detail, pair
        message = self._message()
        super().__init__(f"{shown_path(path)}: {message}" if path is not None else message)

    def _message(self) -> str:
        """The message without the file's name."""
        return self.text

    def __reduce__(self):  # for pickling, as Dask does with a worker's exceptions
        return type(self), (self.number, self.name, self.text, self.path, self.line, self.column, self.level,
                            self.token, self.detail, self.pair)


class InputError(Error):
    """An input the program would stop at: its `text` is the catalogue's words ("list-directed I/O
    syntax error"), without the unit and file that the program's report fills in. The message shows
    every part, a long token or path cut."""

    def _message(self) -> str:
        message = f"{self.text} (error {self.number})"
        where = _pycnova.place_text(self.line, self.column, self.level)
        if where:
            message += " at " + where
        if self.token:
            message += f": {shown(self.token)}"
        return message


# What the caller can do about a .cnv file's fault, by its name.
HINTS = {"no_depth": "; choose a depth column with columns={'depth': NAME}",
         "no_column": "; choose columns with columns={'depth': NAME, 'salinity': NAME, 'temperature': NAME}",
         "depth_not_increasing": "; downcast=True keeps the way down of a raw cast"}


class CnvError(Error):
    """A .cnv file that cannot be read; its `fault` is its name ("binary", "no_depth")."""

    @property
    def fault(self) -> str:
        return self.name

    def _message(self) -> str:
        message = self.text
        if self.detail:
            message += f" ({self.detail})"
        where = _pycnova.place_text(self.line, self.column)
        if where:
            message = where + ": " + message
        if self.token:
            message += f", at {shown(self.token)}"
        return message + HINTS.get(self.name, "")


class GeostrophyError(Error):
    """A pair of a section without an answer: its `kind` is its name (equator, same_position,
    no_common_level, bad_position, bad_cast, too_few_stations)."""

    @property
    def kind(self) -> str:
        return self.name

    def _message(self) -> str:
        if self.name == "too_few_stations":
            return self.text
        return f"pair {self.pair} (stations {self.pair} and {self.pair + 1}): {self.text}"


class GridError(Error):
    """A grid that is none: sizes that do not match, latitudes or longitudes that are no axis."""


class DatasetError(Error):
    """A Dataset's variables that the library's rule refuses, in the words pycnova-batch gives for
    the same file (its `detail`, which names the way to name a variable in Python's words):
    variables that do not fit together or whose attributes do not decode ("variables_refused"), a
    depth whose direction its attributes leave open ("depth_direction"), or a cast whose depths
    neither increase nor decrease ("depths_unordered", "depth_repeated", its `level` from 1)."""

    def _message(self) -> str:
        return self.detail


class NoVariableError(DatasetError, KeyError):
    """No variable of the Dataset for an input ("no_variable"): a name given that it does not hold,
    or no candidate. A KeyError too, as a name missing from a Dataset is."""

    __str__ = DatasetError.__str__  # the message itself, as every Error shows it, not KeyError's repr of it


_pycnova.register_errors(input=InputError, cnv=CnvError, geostrophy=GeostrophyError, grid=GridError,
                         dataset=DatasetError, no_variable=NoVariableError)
