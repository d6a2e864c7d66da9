#!/usr/bin/env python3
"""Times talpix and untalpix against peer tools in one run; prints ratios and peak memory.

The peers: base64 and uudecode, and as the I/O floor, cat copying the encoded text to a
new file.

Usage: bench/bench.py [--mb 64] [--runs 5]
Builds the release preset first. Not a test: figures depend on the machine.
"""
import argparse
import os
import random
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


def once(argv, stdin=None, stdout=None):
    """Wall seconds and peak RSS (KiB) of one run of argv."""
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
    if status != 0:
        sys.exit(f"failed: {' '.join(argv)}")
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=64)
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    os.makedirs(OUT, exist_ok=True)
    build()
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


if __name__ == "__main__":
    main()
