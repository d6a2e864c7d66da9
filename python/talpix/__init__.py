"""The talpix encoded text format: any bytes as short lines of printable text, and back.

encode() and decode() give exactly what the programs talpix and untalpix write; scan()
finds the texts inside mail, news and other text as talpixscan does. Encoder, Decoder and
Scanner do the same a piece at a time, in the manner of zlib.compressobj. Long calls
release the GIL; one object is used by one thread at a time.
"""

from __future__ import annotations

from dataclasses import dataclass

from . import _talpix

__all__ = ["Damage", "Decoded", "Found", "Encoder", "Decoder", "Scanner", "encode", "decode", "scan",
           "library_version"]

#: The version of the C++ library the module is built on, "MAJOR.MINOR.PATCH".
library_version: str = _talpix.library_version


@dataclass(frozen=True)
class Damage:
    """What a text showed that the encoder never writes, each as the first line where it
    was seen (the name line is line 1); 0 where it was not seen."""

    stray: int = 0    # a character that no token may hold where it stands
    cut: int = 0      # a token cut short by the end of its line
    unended: int = 0  # no end-of-input token: the text's last line
    shortline: int = 0  # a line shorter than the encoder writes, with data after it

    def __bool__(self) -> bool:
        return bool(self.stray or self.cut or self.unended or self.shortline)


@dataclass(frozen=True)
class Decoded:
    name: str       # the file name the name line gives, "" when it gives none usable
    data: bytes     # exactly the bytes untalpix writes, the encoder's padding included
    damage: Damage

    @property
    def damaged(self) -> bool:
        return bool(self.damage)


@dataclass(frozen=True)
class Found:
    named: bool     # it has a name line
    name: str       # the file name it gives; "" when none is usable, or no name line
    data: bytes     # its bytes, as far as they go
    line: int       # its first line in the input
    lines: int      # its data lines
    state: str      # "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT"
    damaged: bool   # only an intact or repaired text is, as far as one can tell, the file
    places: tuple[tuple[int, int], ...]  # (input, line) of each piece, the first first


def _found(t: tuple) -> Found:
    named, name, data, line, lines, state, damaged, places = t
    return Found(named, name, data, line, lines, state, damaged, tuple(places))


def encode(data, name) -> bytes:
    """The whole text for data, named name (str, as os.fsencode takes it, or bytes)."""
    return _talpix.encode(data, name)


def decode(text) -> Decoded:
    """The text (name line, then data lines) decoded as untalpix decodes it."""
    name, data, damage = _talpix.decode(text)
    return Decoded(name, data, Damage(*damage))


def scan(text) -> list[Found]:
    """Every encoded text found in text, in order."""
    return [_found(t) for t in _talpix.scan(text)]


class Encoder:
    """Bytes in, the text out: write() and finish() return the text so far."""

    def __init__(self, name) -> None:
        self._e = _talpix.Encoder(name)

    def write(self, data) -> bytes:
        return self._e.write(data)

    def finish(self) -> bytes:
        return self._e.finish()


class Decoder:
    """The whole text in, name line first, the bytes out: write() and finish() return
    the bytes so far. name is None until the name line has been read; damage and
    damaged are None until finish()."""

    def __init__(self) -> None:
        self._d = _talpix.Decoder()

    def write(self, text) -> bytes:
        return self._d.write(text)

    def finish(self) -> bytes:
        return self._d.finish()

    @property
    def name(self) -> str | None:
        return self._d.name

    @property
    def damage(self) -> Damage | None:
        d = self._d.damage
        return None if d is None else Damage(*d)

    @property
    def damaged(self) -> bool | None:
        d = self.damage
        return None if d is None else bool(d)


class Scanner:
    """The input in pieces: write() returns the texts that ended in it, finish() the rest."""

    def __init__(self) -> None:
        self._s = _talpix.Scanner()

    def write(self, text) -> list[Found]:
        return [_found(t) for t in self._s.write(text)]

    def finish(self) -> list[Found]:
        return [_found(t) for t in self._s.finish()]
