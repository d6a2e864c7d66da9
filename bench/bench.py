#!/usr/bin/env python3
"""Times talpix, untalpix and talpixscan against peer tools in one run; prints ratios and
peak memory.

The peers: base64 and uudecode, and as the I/O floor, cat copying the encoded text to a
new file. The scanner reads a generated mailbox of mixed mail (prose, quoted replies, MIME
parts in base64 and quoted-printable, a few encoded texts) against grep counting the lines
made of data characters only; then the same mail in a .tar.gz, which talpixscan opens,
against zcat piping it in.

Also the hostile mailboxes of parts held for parts that never come (time and peak RSS), and
hostile archives (time and peak RSS): bombs, one endless line, many members, long names,
deep nests, and xz and 7z streams made with large dictionaries.

With --python, the Python module's encode() and decode() against the library's C++ calls
on the same bytes, in the same process's terms (the best of the runs each).

Usage: bench/bench.py [--mb 64] [--mail-mb 200] [--runs 5] [--scan-only] [--archives] [--python]
Builds the release preset first. Not a test: figures depend on the machine.
"""
import argparse
import base64
import binascii
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
BIN = os.path.join(ROOT, "build", "release", "bin")


def build():
    for cmd in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        subprocess.run(cmd, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def make_inputs(mb):
    size = mb << 20
    rnd = os.path.join(OUT, "random.bin")
    zh = os.path.join(OUT, "zeroheavy.bin")
    if not os.path.exists(rnd) or os.path.getsize(rnd) != size:
        with open(rnd, "wb") as f:
            f.write(os.urandom(size))
    if not os.path.exists(zh) or os.path.getsize(zh) != size:
        # Like a disk image: 4 KiB blocks, 70% of them all zero, the rest random.
        rng = random.Random(1)
        with open(zh, "wb") as f:
            for _ in range(size // 4096):
                f.write(bytes(4096) if rng.random() < 0.7 else os.urandom(4096))
    return rnd, zh


def once(argv, stdin=None, stdout=None, ok=(0,)):
    """Wall seconds and peak RSS (KiB) of one run of argv, which must exit with a status
    in ok."""
    fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
    fout = open(stdout, "wb") if stdout else subprocess.DEVNULL
    # The child's own peak, from GNU time: rusage of a forked child would count the parent too.
    rssf = os.path.join(OUT, "rss")
    t0 = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rssf] + argv,
                         stdin=fin, stdout=fout, stderr=subprocess.DEVNULL)
    status = p.wait()
    wall = time.perf_counter() - t0
    with open(rssf) as f:
        rss = int(f.read().split()[-1])
    if fin is not subprocess.DEVNULL:
        fin.close()
    if fout is not subprocess.DEVNULL:
        fout.close()
    if status not in ok:
        sys.exit(f"failed (status {status}): {' '.join(argv)}")
    return wall, rss


def timed(runs, prep, argv, **kw):
    walls, rss = [], 0
    for _ in range(runs):
        prep()
        w, m = once(argv, **kw)
        walls.append(w)
        rss = max(rss, m)
    return statistics.median(walls), rss


def paired(runs, ours, peer):
    """Runs ours and the peer turn about, so that a change in the machine's load touches
    both alike; gives each side's median and the median of the per-pair ratios."""
    ow, pw, ratios, rss = [], [], [], 0
    for _ in range(runs):
        a, m = timed(1, *ours[:2], **ours[2])
        b, _ = timed(1, *peer[:2], **peer[2])
        ow.append(a)
        pw.append(b)
        ratios.append(a / b)
        rss = max(rss, m)
    return (statistics.median(ow), rss), (statistics.median(pw), 0), statistics.median(ratios)


def rm(*paths):
    def go():
        for p in paths:
            if os.path.exists(p):
                os.remove(p)
    return go


def report(label, ours, peer, peer_name, goal, ratio):
    verdict = "ok" if ratio <= goal else "OVER GOAL"
    print(f"{label:<20} {ours[0]*1000:8.1f} ms  {peer_name:<10} {peer[0]*1000:8.1f} ms  "
          f"ratio {ratio:5.2f} (goal <= {goal:.2f}, {verdict})  peak RSS {ours[1]} KiB")


# Mixed mail for the scanner: the words of prose, and how many encoded texts go in.
WORDS = ("the of and to in is that it was for on are as with his they at be this from have or by "
         "one had not but what all were when we there can an your which their said if do will each "
         "about how up out them then she many some so these would other into has more her two like "
         "him see time could no make than first been its who now people my made over did down only "
         "way find use may water long little very after words called just where most know get "
         "through back much before go good new write our used me man too any day same right look "
         "think also around another came come work three word must because does part even place "
         "well such here take why things help put years different away again off went old number "
         "great tell men say small every found still between name should home big give air line "
         "set own under read last never us left end along while might next sound below saw file "
         "disk program version release patch 1.2 2.0 0x7f3a MS-DOS BBS FidoNet modem 2400 baud "
         "(see above) e.g. i.e. [1] \"quoted\" it's don't can't ok?").split()
TEXTS = 12
MAIL_VERSION = "1"


def paragraphs(rng, n):
    """n paragraphs of prose, wrapped at 72 columns."""
    out = []
    for _ in range(n):
        words, lines, line = rng.choices(WORDS, k=rng.randint(30, 140)), [], ""
        for i, w in enumerate(words):
            if i == 0 or line.endswith("."):
                w = w.capitalize()
            if rng.random() < 0.08:
                w += rng.choice(".,;:")
            if len(line) + 1 + len(w) > 72:
                lines.append(line)
                line = w
            else:
                line = f"{line} {w}" if line else w
        lines.append(line + ".")
        out.append("\n".join(lines))
    return out


def message(n, subject, body, headers=""):
    body = body.replace("\nFrom ", "\n>From ")
    return (f"From user{n % 97}@example.org Sat Dec 19 10:00:00 2026\n"
            f"From: User {n % 97} <user{n % 97}@example.org>\nTo: list@example.org\n"
            f"Subject: {subject}\nMessage-ID: <{n}@example.org>\n{headers}\n{body}\n\n")


def multipart(parts):
    """A multipart/mixed body and its header, each part (headers, body) given."""
    body = "This is a multi-part message in MIME format.\n"
    for h, b in parts:
        body += f"\n--b0undary\n{h}\n{b}\n"
    return body + "--b0undary--", ('MIME-Version: 1.0\n'
                                   'Content-Type: multipart/mixed; boundary="b0undary"\n')


def make_texts():
    """Encoded texts of random files, made by talpix; their sizes vary."""
    talpix = os.path.join(BIN, "talpix")
    d = os.path.join(OUT, "scantexts")
    os.makedirs(d, exist_ok=True)
    rng = random.Random(7)
    texts = []
    for i in range(TEXTS):
        src, enc = os.path.join(d, f"file{i}.bin"), os.path.join(d, f"file{i}.txt")
        with open(src, "wb") as f:
            f.write(rng.randbytes(rng.randint(20000, 400000)))
        if os.path.exists(enc):
            os.remove(enc)
        subprocess.run([talpix, src, enc], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(enc, "rb") as f:
            texts.append(f.read().decode("latin-1"))
    return texts


def make_mail(mb):
    """A mailbox of about mb MiB: prose, quoted replies, base64 attachments, quoted-printable
    parts, and TEXTS encoded texts among them (plain, quoted, quoted-printable, attached)."""
    path = os.path.join(OUT, "mail.mbox")
    stamp = os.path.join(OUT, "mail.stamp")
    tag = f"{MAIL_VERSION} {mb}"
    if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == tag:
        return path
    rng = random.Random(3)
    pool = paragraphs(rng, 3000)
    texts = make_texts()
    size, n, placed = mb << 20, 0, 0
    with open(path, "w", encoding="latin-1", newline="") as f:
        written = 0
        while written < size:
            n += 1
            prose = "\n\n".join(rng.choices(pool, k=rng.randint(2, 10)))
            if placed < TEXTS and written >= placed * size // TEXTS:
                t = texts[placed]
                form = placed % 4
                if form == 0:
                    m = message(n, "the file", prose + "\n\n" + t.replace("\r\n", "\n"))
                elif form == 1:
                    quoted = "".join("> " + line + "\n" for line in t.split("\r\n")[:-1])
                    m = message(n, "Re: the file", "You wrote:\n" + quoted + "\n" + prose)
                elif form == 2:
                    qp = binascii.b2a_qp(t.encode("latin-1")).decode("latin-1")
                    body, h = multipart([("Content-Type: text/plain\n"
                                          "Content-Transfer-Encoding: quoted-printable\n", qp)])
                    m = message(n, "the file (QP)", body, h)
                else:
                    b64 = base64.encodebytes(t.encode("latin-1")).decode()
                    body, h = multipart([("Content-Type: text/plain\n", prose),
                                         ('Content-Type: text/plain; name="file.txt"\n'
                                          "Content-Transfer-Encoding: base64\n", b64)])
                    m = message(n, "the file, attached", body, h)
                placed += 1
            else:
                kind = rng.random()
                if kind < 0.45:
                    m = message(n, "about the meeting", prose)
                elif kind < 0.65:
                    quoted = "".join("> " + line + "\n" for line in prose.split("\n"))
                    m = message(n, "Re: about the meeting", "Someone wrote:\n" + quoted +
                                "\n" + rng.choice(pool))
                elif kind < 0.85:
                    att = base64.encodebytes(rng.randbytes(rng.randint(10000, 150000))).decode()
                    body, h = multipart([("Content-Type: text/plain\n", prose),
                                         ("Content-Type: application/octet-stream\n"
                                          "Content-Transfer-Encoding: base64\n", att)])
                    m = message(n, "a picture", body, h)
                else:
                    qp = binascii.b2a_qp((prose + "\n1+1=2, x=3D\n").encode()).decode()
                    body, h = multipart([("Content-Type: text/plain; charset=iso-8859-1\n"
                                          "Content-Transfer-Encoding: quoted-printable\n", qp)])
                    m = message(n, "minutes", body, h)
            f.write(m)
            written += len(m)
    with open(stamp, "w") as f:
        f.write(tag)
    return path


def bench_scan(mb, runs):
    talpixscan = os.path.join(BIN, "talpixscan")
    mbox = make_mail(mb)
    mib = os.path.getsize(mbox) / (1 << 20)
    print(f"scanner: {mib:.0f} MiB of mixed mail, {TEXTS} encoded texts in it")
    # Both write to a file: with its output on /dev/null, GNU grep stops at the first match.
    said = os.path.join(OUT, "scan.out")
    scan = (rm(said), [talpixscan, mbox], {"ok": (0, 1, 2), "stdout": said})
    grep = (rm(said), ["env", "LC_ALL=C", "grep", "-c", "^[0-o~]*$", mbox],
            {"ok": (0, 1), "stdout": said})
    ours, peer, ratio = paired(runs, scan, grep)
    report("scan mixed mail", ours, peer, "grep -c", 1.5, ratio)
    rss = "ok" if ours[1] < 8192 else "OVER GOAL"
    print(f"{'':<20} peak RSS {ours[1]} KiB (goal < 8192 KiB, {rss})")
    r = subprocess.run([talpixscan, mbox], capture_output=True, text=True, errors="replace")
    lines = r.stdout.splitlines()
    good = sum(1 for line in lines if re.search(r"bytes: (intact|repaired)", line))
    print(f"{'':<20} texts reported: {len(lines)} ({good} intact or repaired), exit {r.returncode}")
    bench_archive(talpixscan, mbox, runs, said)


def bench_archive(talpixscan, mbox, runs, said):
    """The same mail in a .tar.gz, opened by talpixscan against zcat piping it in."""
    v = subprocess.run([talpixscan, "--version"], capture_output=True, text=True).stdout
    if "without archive support" in v:
        print("archives: this talpixscan was built without archive support")
        return
    tgz = os.path.join(OUT, "mail.tar.gz")
    if not os.path.exists(tgz) or os.path.getmtime(tgz) < os.path.getmtime(mbox):
        subprocess.run(["tar", "czf", tgz, "-C", os.path.dirname(mbox), os.path.basename(mbox)],
                       check=True)
    ours = (rm(said), [talpixscan, tgz], {"ok": (0, 1, 2), "stdout": said})
    pipe = (rm(said), ["sh", "-c", 'zcat "$1" | "$2"', "sh", tgz, talpixscan],
            {"ok": (0, 1, 2), "stdout": said})
    ours, peer, ratio = paired(runs, ours, pipe)
    report("scan mail.tar.gz", ours, peer, "zcat |", 1.3, ratio)
    rss = "ok" if ours[1] < 16384 else "OVER GOAL"
    print(f"{'':<20} peak RSS {ours[1]} KiB (goal < 16384 KiB, {rss})")


class Endless:
    """A file object of n bytes of one line of data characters, read in pieces."""

    def __init__(self, n):
        self.left = n

    def read(self, k=1 << 20):
        k = min(k, self.left, 1 << 20)
        self.left -= k
        return b"0123456789:;<=>?" * (k // 16) + b"0" * (k % 16)


def make_hostile_archives():
    """Archives no careful user would make, each with a genuine text after what is hostile
    in it; (label, path, goal in KiB or None where the compression's own dictionary rules)."""
    import gzip
    import io
    import tarfile
    import zipfile
    d = os.path.join(OUT, "hostile")
    os.makedirs(d, exist_ok=True)
    text = make_texts()[0].encode("latin-1")
    made = []

    def have(name, make, goal, label):
        path = os.path.join(d, name)
        if not os.path.exists(path):
            make(path + ".new")
            os.replace(path + ".new", path)
        made.append((label, path, goal))

    def add(t, name, data=None, size=None, fileobj=None):
        info = tarfile.TarInfo(name)
        info.size = len(data) if data is not None else size
        t.addfile(info, io.BytesIO(data) if data is not None else fileobj)

    def endless_tgz(path):
        # 1 GiB of one line with no line end, then the text: what a line may hold is bounded.
        with gzip.open(path, "wb", compresslevel=1) as g, tarfile.open(fileobj=g, mode="w|") as t:
            add(t, "endless.txt", size=1 << 30, fileobj=Endless(1 << 30))
            add(t, "text.txt", text)
    have("endless.tar.gz", endless_tgz, 16384, "tar.gz, 1 GiB line")

    def many_tar(path):
        # 20000 members, each with a name of 4000 bytes (pax headers), then the text.
        with tarfile.open(path, "w", format=tarfile.PAX_FORMAT) as t:
            for i in range(20000):
                add(t, f"{i:06d}/" + "n" * 3992, b"x\n")
            add(t, "text.txt", text)
    have("many.tar", many_tar, 16384, "tar, 20000 long names")

    def many_zip(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(50000):
                z.writestr(f"{i:06d}/" + "n" * 200, b"x\n")
            z.writestr("text.txt", text)
    have("many.zip", many_zip, 16384, "zip, 50000 members")

    def bomb_zip(path):
        # 42.zip's shape: 16 zips of 16 zips of 16 of 64 MiB of zeros (256 GiB), then the text.
        level = os.path.join(d, "l.zip")
        with zipfile.ZipFile(level, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            with z.open("z", "w", force_zip64=True) as w:
                for _ in range(64):
                    w.write(bytes(1 << 20))
        for _ in range(3):
            inner = open(level, "rb").read()
            with zipfile.ZipFile(level, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
                for c in "0123456789abcdef":
                    z.writestr(c + ".zip", inner)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            z.write(level, "l.zip")
            z.writestr("text.txt", text)
        os.remove(level)
    have("bomb.zip", bomb_zip, 16384, "zip, 42.zip-style bomb")

    def bomb_gz(path):
        # 8 GiB of zeros in one gzip stream (about 8 MiB), then the text in a second one.
        with open(path, "wb") as f:
            with gzip.GzipFile(fileobj=f, mode="wb", compresslevel=9) as g:
                block = bytes(1 << 24)
                for _ in range(512):
                    g.write(block)
            f.write(gzip.compress(text))
    have("bomb.gz", bomb_gz, 16384, "gzip, 8 GiB of zeros")

    def deep(path):
        # A .tar.gz inside a .tar.gz, 10 deep, the text at each level.
        inner = None
        for level in range(10):
            buf = io.BytesIO()
            with tarfile.open(fileobj=buf, mode="w:gz") as t:
                add(t, f"t{level}.txt", text)
                if inner is not None:
                    add(t, f"n{level}.tar.gz", inner)
            inner = buf.getvalue()
        with open(path, "wb") as f:
            f.write(inner)
    have("deep.tar.gz", deep, 16384, "tar.gz, 10 deep")

    if shutil.which("xz"):
        def xz9(path):
            src = os.path.join(d, "x.tar")
            with tarfile.open(src, "w") as t:
                add(t, "noise.bin", os.urandom(80 << 20))
                add(t, "text.txt", text)
            subprocess.run(["xz", "-9", "-T1", "-k", "-c", src], stdout=open(path, "wb"), check=True)
            os.remove(src)
        have("noise.tar.xz", xz9, None, "tar.xz -9 (64 MiB dictionary)")
    if shutil.which("7z"):
        def sz(path):
            src = os.path.join(d, "noise.bin")
            with open(src, "wb") as f:
                f.write(os.urandom(80 << 20))
            with open(os.path.join(d, "text.txt"), "wb") as f:
                f.write(text)
            subprocess.run(["7z", "a", "-bd", "-md=64m", "-mx=9", path, src, os.path.join(d, "text.txt")],
                           stdout=subprocess.DEVNULL, check=True)
            os.remove(src)
        have("noise.7z", sz, None, "7z -md=64m")
    return made


def bench_hostile_archives(runs):
    """Each hostile archive, from its file and from a pipe: time, peak RSS, and whether the
    genuine text after what is hostile came out."""
    talpixscan = os.path.join(BIN, "talpixscan")
    v = subprocess.run([talpixscan, "--version"], capture_output=True, text=True).stdout
    if "without archive support" in v:
        print("hostile archives: this talpixscan was built without archive support")
        return
    for label, path, goal in make_hostile_archives():
        mib = os.path.getsize(path) / (1 << 20)
        for how in ("file", "pipe"):
            argv = [talpixscan, path] if how == "file" else [talpixscan]
            wall, rss = timed(runs, lambda: None, argv, stdin=path if how == "pipe" else None, ok=(0, 1, 2))
            r = subprocess.run(argv, stdin=open(path, "rb") if how == "pipe" else subprocess.DEVNULL,
                               capture_output=True, text=True, errors="replace")
            found = sum(1 for l in r.stdout.splitlines() if re.search(r"bytes: (intact|repaired)", l))
            verdict = "" if goal is None else (" (goal < %d KiB, %s)" % (goal, "ok" if rss < goal else "OVER GOAL"))
            print(f"{label:<30} {how:<4} {mib:8.1f} MiB {wall:7.2f} s  peak RSS {rss:6d} KiB{verdict}; "
                  f"texts found {found}")


def make_hostile(kind, parts=64000):
    """A mailbox of parts that wait for parts before them that never come: each a message
    "file N [2/3]" of three data lines without a name line (random groups, or run tokens
    alone, each line 2886 zero bytes), between two genuine texts that must still be found.
    "copies": the same part of one posting, "file [2/3]", again and again, random groups."""
    path = os.path.join(OUT, f"held-{kind}.mbox")
    if os.path.exists(path):
        return path
    rng = random.Random(5)
    texts = make_texts()
    groups = [chr(c) for c in range(0x30, 0x70)]

    def line():
        return "~" * 76 if kind == "runs" else "".join(rng.choices(groups, k=76))

    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(message(0, "the first file", texts[0].replace("\r\n", "\n")))
        for i in range(parts):
            subject = "file [2/3]" if kind == "copies" else f"file {i} [2/3]"
            f.write(message(i + 1, subject, "".join(line() + "\n" for _ in range(3))))
        f.write(message(parts + 1, "the last file", texts[1].replace("\r\n", "\n")))
    return path


def bench_held(runs):
    """The hostile held-part mailboxes: time, peak RSS, and whether both genuine texts came
    out (with -x, so that the held parts' own file is written too)."""
    talpixscan = os.path.join(BIN, "talpixscan")
    for kind in ("groups", "runs", "copies"):
        mbox = make_hostile(kind)
        mib = os.path.getsize(mbox) / (1 << 20)
        xdir = os.path.join(OUT, "held-x")

        def prep():
            shutil.rmtree(xdir, ignore_errors=True)
        wall, rss = timed(runs, prep, [talpixscan, "-d", xdir, mbox], ok=(0, 1, 2))
        r = subprocess.run([talpixscan, mbox], capture_output=True, text=True, errors="replace")
        found = sum(1 for l in r.stdout.splitlines() if re.search(r"bytes: (intact|repaired)", l))
        verdict = "ok" if rss < 8192 else "OVER GOAL"
        print(f"held parts ({kind:<6}) {mib:5.0f} MiB {wall*1000:8.1f} ms  peak RSS {rss} KiB "
              f"(goal < 8192 KiB, {verdict}); genuine texts found: {found} of 2")
    shutil.rmtree(os.path.join(OUT, "held-x"), ignore_errors=True)


def bench_python(src, runs):
    sys.path.insert(0, os.path.join(ROOT, "build", "release", "python"))
    import talpix  # the module the release build made

    out = subprocess.run([os.path.join(BIN, "api_bench"), src, str(runs)], check=True, capture_output=True,
                         text=True).stdout.split()
    cpp_enc, cpp_dec = float(out[0]), float(out[1])
    with open(src, "rb") as f:
        data = f.read()

    def best(call):
        t = float("inf")
        for _ in range(runs):
            start = time.perf_counter()
            r = call()
            t = min(t, time.perf_counter() - start)
        return t, r

    py_enc, text = best(lambda: talpix.encode(data, "random.bin"))
    py_dec, back = best(lambda: talpix.decode(text))
    assert back.data[:len(data)] == data and not back.damaged
    for label, py, cpp in (("python encode", py_enc, cpp_enc), ("python decode", py_dec, cpp_dec)):
        ratio = py / cpp
        verdict = "ok" if ratio <= 1.3 else "OVER GOAL"
        print(f"{label:<20} {py*1000:8.1f} ms  C++ call   {cpp*1000:8.1f} ms  ratio {ratio:5.2f} "
              f"(goal <= 1.30, {verdict})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=64)
    ap.add_argument("--mail-mb", type=int, default=200)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--scan-only", action="store_true", help="only the scanner's figure")
    ap.add_argument("--python", action="store_true", help="only the Python module's figures")
    ap.add_argument("--archives", action="store_true",
                    help="only the archive figures: mail.tar.gz and the hostile archives")
    a = ap.parse_args()
    os.makedirs(OUT, exist_ok=True)
    build()
    if a.python:
        bench_python(make_inputs(a.mb)[0], a.runs)
        return
    if a.archives:
        mbox = make_mail(a.mail_mb)
        bench_archive(os.path.join(BIN, "talpixscan"), mbox, a.runs, os.path.join(OUT, "scan.out"))
        bench_hostile_archives(a.runs)
        return
    if a.scan_only:
        bench_scan(a.mail_mb, a.runs)
        bench_held(a.runs)
        return
    rnd, zh = make_inputs(a.mb)
    talpix, untalpix = os.path.join(BIN, "talpix"), os.path.join(BIN, "untalpix")
    enc, b64 = os.path.join(OUT, "enc.txt"), os.path.join(OUT, "b64.txt")
    print(f"{a.mb} MiB inputs; {a.runs} runs each, taken in turn with the peer; median ratio")

    # The I/O floor: cat copying the encoded text to a new file, the least either
    # direction can cost, since one of them writes that text and the other reads it.
    floor = os.path.join(OUT, "floor.txt")
    cat = (rm(floor), ["cat", enc], {"stdout": floor})

    for label, src, goal in (("encode random", rnd, 0.55), ("encode zero-heavy", zh, 0.35)):
        ours, peer, ratio = paired(a.runs, (rm(enc), [talpix, src, enc], {}),
                                   (rm(b64), ["base64", src], {"stdout": b64}))
        report(label, ours, peer, "base64", goal, ratio)
    timed(1, rm(enc), [talpix, rnd, enc])
    ours, peer, ratio = paired(a.runs, (rm(enc + ".new"), [talpix, rnd, enc + ".new"], {}), cat)
    report("encode random", ours, peer, "cat", 1.6, ratio)

    if os.path.exists(untalpix):
        dec = os.path.join(OUT, "dec.bin")
        timed(1, rm(b64), ["base64", rnd], stdout=b64)
        ours, peer, ratio = paired(a.runs, (rm(dec), [untalpix, enc, dec], {}),
                                   (rm(dec), ["base64", "-d", b64], {"stdout": dec}))
        report("decode random", ours, peer, "base64 -d", 0.30, ratio)
        if shutil.which("uuencode") and shutil.which("uudecode"):
            uu = os.path.join(OUT, "uu.txt")
            timed(1, rm(uu), ["uuencode", rnd, "dec.bin"], stdout=uu)
            ours, peer, ratio = paired(a.runs, (rm(dec), [untalpix, enc, dec], {}),
                                       (rm(dec), ["uudecode", "-o", dec, uu], {}))
            report("decode random", ours, peer, "uudecode", 0.45, ratio)
        else:
            print("uudecode not found (Debian: apt-get install sharutils); skipped")
        ours, peer, ratio = paired(a.runs, (rm(dec), [untalpix, enc, dec], {}), cat)
        report("decode random", ours, peer, "cat", 1.6, ratio)

    bench_scan(a.mail_mb, a.runs)
    bench_held(a.runs)
    bench_hostile_archives(a.runs)


if __name__ == "__main__":
    main()
