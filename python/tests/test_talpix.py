"""The Python module against the programs it mirrors, and its own contract: types, the
streaming objects, and the GIL let go during long calls."""

import os
import random
import subprocess
import threading

import pytest

import talpix

TALPIX = os.environ.get("TALPIX_BIN")
UNTALPIX = os.environ.get("UNTALPIX_BIN")

rng = random.Random(7)
INPUTS = {
    "nothing": b"",
    "one byte": b"a",
    "zeros": bytes(1000),
    "random": rng.randbytes(5000),
    "zero-heavy": bytes(b if rng.random() < 0.4 else 0 for b in rng.randbytes(30000)),
    "large": rng.randbytes(600000) + bytes(300),
}


def padded(data):
    """What decode() gives back: the bytes and the one or two zeros the encoder pads with."""
    return lambda got: got[: len(data)] == data and len(got) - len(data) in (0, 1, 2) and not got[len(data):].strip(b"\0")


@pytest.mark.skipif(not TALPIX, reason="TALPIX_BIN names no talpix program")
@pytest.mark.parametrize("what", sorted(INPUTS))
def test_encode_is_what_talpix_writes(tmp_path, what):
    data = INPUTS[what]
    (tmp_path / "in file.bin").write_bytes(data)
    subprocess.run([TALPIX, "in file.bin", "out.txt"], cwd=tmp_path, check=True, stdin=subprocess.DEVNULL,
                   capture_output=True)
    assert talpix.encode(data, "in file.bin") == (tmp_path / "out.txt").read_bytes()


@pytest.mark.skipif(not UNTALPIX, reason="UNTALPIX_BIN names no untalpix program")
@pytest.mark.parametrize("text", [
    talpix.encode(INPUTS["random"], "dir/sub/file.bin"),
    b"N.BIN\nHF9SHF9S\n~5\n",
    b"N.BIN\r\nHF 9S~1\r\nHF9SH\r\n",  # stray, cut, unended
    b"N.BIN\r\nHF9\r",
], ids=["sound", "LF", "damaged", "CR at the end"])
def test_decode_is_what_untalpix_writes(tmp_path, text):
    (tmp_path / "text").write_bytes(text)
    subprocess.run([UNTALPIX, "text", "out"], cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True)
    got = talpix.decode(text)
    assert got.data == (tmp_path / "out").read_bytes()
    assert got.name == os.fsdecode(text.split(b"\n")[0].rstrip(b"\r").split(b"/")[-1]).upper()


def test_decode_reports_damage_by_line():
    # Line 2 is shorter than the encoder writes, with data after it. Line 3: a blank no
    # token holds, and the two characters after it a group cut short; line 4 is cut short
    # too, but the first line of each is what is told; no end token.
    got = talpix.decode(b"N\r\nHF9S\r\nHF 9S\r\nHF9SH\r\n")
    assert got.damaged and got.damage == talpix.Damage(stray=3, cut=3, unended=4, shortline=2)
    assert not talpix.decode(talpix.encode(b"x", "n")).damaged


@pytest.mark.parametrize("what", sorted(INPUTS))
def test_round_trip_and_buffers_of_every_kind(what):
    data = INPUTS[what]
    text = talpix.encode(data, "n")
    for kind in (bytes, bytearray, memoryview):
        assert talpix.encode(kind(data), b"n") == text
        assert padded(data)(talpix.decode(kind(text)).data)


def test_names_are_the_file_systems():
    # A name that is not UTF-8 comes back as os.fsdecode gives it, and goes out unchanged.
    raw = b"caf\xe9.bin"
    text = talpix.encode(b"x", raw)
    assert text.startswith(b"CAF\xe9.BIN\r\n")
    assert talpix.encode(b"x", os.fsdecode(raw)) == text
    assert talpix.decode(text).name == os.fsdecode(b"CAF\xe9.BIN")
    assert talpix.decode(b"..\r\nHF9S\r\n").name == ""


@pytest.mark.parametrize("call", [
    lambda: talpix.encode("text", "n"),
    lambda: talpix.encode(b"x", 5),
    lambda: talpix.encode(b"x", None),
    lambda: talpix.decode("text"),
    lambda: talpix.decode(memoryview(bytes(10))[::2]),  # not contiguous
    lambda: talpix.scan(12),
    lambda: talpix.Encoder(3.5),
    lambda: talpix.Encoder("n").write("text"),
    lambda: talpix.Decoder().write(["x"]),
    lambda: talpix.Scanner().write(None),
])
def test_bad_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def chunks(b, n):
    return [b[i:i + n] for i in range(0, len(b), n)] or [b""]


@pytest.mark.parametrize("size", [1, 3, 4096, 1 << 20])
def test_streaming_gives_the_whole_buffer_answers(size):
    data = INPUTS["large"] + INPUTS["zero-heavy"]
    e = talpix.Encoder("s.bin")
    text = b"".join(e.write(c) for c in chunks(data, size * 7)) + e.finish()
    assert text == talpix.encode(data, "s.bin")
    d = talpix.Decoder()
    assert d.name is None and d.damaged is None
    out = b"".join(d.write(c) for c in chunks(text, size)) + d.finish()
    assert out == talpix.decode(text).data
    assert d.name == "S.BIN" and d.damaged is False and d.damage == talpix.Damage()


def test_decoder_names_the_file_once_its_line_is_read():
    d = talpix.Decoder()
    d.write(b"A.B")
    assert d.name is None
    d.write(b"IN\r\nHF")
    assert d.name == "A.BIN"
    d.finish()
    with pytest.raises(ValueError):
        d.write(b"HF9S")
    e = talpix.Encoder("n")
    e.finish()
    with pytest.raises(ValueError):
        e.write(b"x")


def mailbox():
    first = talpix.encode(INPUTS["random"], "first.bin")
    second = talpix.encode(b"the second file\n" * 40, "second.txt")
    quoted = b"".join(b"> " + line + b"\n" for line in second.split(b"\r\n")[:-1])
    return (b"From a@b Mon Dec 21 06:00:00 2026\nSubject: one\n\n" + first +
            b"\nFrom a@b Mon Dec 21 06:01:00 2026\nSubject: two\n\nYou wrote:\n" + quoted + b"-- \nme\n")


def test_scan_finds_every_text_with_its_state_and_places():
    found = talpix.scan(mailbox())
    assert [(f.name, f.named, f.damaged) for f in found] == [("FIRST.BIN", True, False), ("SECOND.TXT", True, False)]
    assert found[0].state == "intact" and found[0].line == 4 and found[0].places == ((0, 4),)
    assert padded(INPUTS["random"])(found[0].data)
    assert padded(b"the second file\n" * 40)(found[1].data)
    assert found[1].lines > 0 and found[1].places[0][1] == found[1].line


@pytest.mark.parametrize("size", [1, 100, 1 << 20])
def test_scanner_gives_what_scan_gives(size):
    mail = mailbox()
    s = talpix.Scanner()
    got = []
    for c in chunks(mail, size):
        got += s.write(c)
    got += s.finish()
    assert got == talpix.scan(mail)


def test_long_calls_let_other_threads_run():
    data = bytes(rng.randbytes(1 << 16)) * 512  # 32 MiB
    started = threading.Event()
    done = threading.Event()

    def work():
        started.set()
        talpix.encode(data, "n")
        done.set()

    t = threading.Thread(target=work)
    t.start()
    started.wait()
    steps = 0
    while not done.is_set():
        steps += 1
    t.join()
    # Held through the call, the GIL would leave this thread a step or two.
    assert steps > 1000
