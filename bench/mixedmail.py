#!/usr/bin/env python3
"""Writes a mailbox of mixed mail for timing the scanner: plain and quoted texts, multipart
messages with quoted-printable, base64 and HTML parts, CR LF and LF line ends.

usage: mixedmail.py FILE [MEGABYTES]   (200 unless given)"""
import base64
import quopri
import random
import sys

rnd = random.Random(1)


ALPHABET = [chr(c) for c in range(0x30, 0x70)]


def data_lines(n):
    return ["".join(rnd.choices(ALPHABET, k=76)) for _ in range(n)]


def prose(n):
    words = "the of and to in is was for on that with as by at from this file part mail".split()
    return [" ".join(rnd.choice(words) for _ in range(rnd.randint(6, 12))) for _ in range(n)]


def message(i):
    text = ["DATA%04d.BIN" % (i % 10000)] + data_lines(rnd.randint(20, 60))
    kind = i % 4
    head = ["From sender%d@example.org Sat Jan  1 00:00:00 2000" % i,
            "Received: by mail.example.org",
            "From: sender%d@example.org" % i,
            "Subject: DATA%04d.BIN [%d/3]" % (i % 10000, i % 3 + 1),
            "Date: Sat, 1 Jan 2000 00:00:00 +0000",
            "Message-ID: <%d@example.org>" % i]
    if kind == 0:  # a plain message, the text quoted in a reply
        return head + [""] + prose(10) + ["> " + l for l in text] + prose(3) + [""]
    head += ["MIME-Version: 1.0", 'Content-Type: multipart/mixed; boundary="=_b%d"' % i, ""]
    body = ["This is a multi-part message in MIME format.", "", "--=_b%d" % i,
            "Content-Type: text/plain; charset=us-ascii", ""] + prose(15)
    raw = ("\r\n".join(text) + "\r\n").encode()
    if kind == 1:  # the text as a base64 attachment
        enc = base64.encodebytes(raw).decode().splitlines()
        body += ["--=_b%d" % i, 'Content-Type: application/octet-stream; name="data.txt"',
                 "Content-Transfer-Encoding: base64", ""] + enc
    elif kind == 2:  # the text in quoted-printable
        enc = quopri.encodestring(raw).decode().splitlines()
        body += ["--=_b%d" % i, "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable",
                 ""] + enc
    else:  # the text in a page
        esc = [l.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") for l in text]
        body += ["--=_b%d" % i, "Content-Type: text/html", "", "<html><body><pre>"] + esc + \
                ["</pre></body></html>"]
    return head + body + ["--=_b%d--" % i, ""]


def main():
    path = sys.argv[1]
    size = int(sys.argv[2] if len(sys.argv) > 2 else 200) * 1000 * 1000
    done = 0
    with open(path, "wb") as f:
        i = 0
        while done < size:
            nl = "\r\n" if i % 5 == 0 else "\n"
            b = (nl.join(message(i)) + nl).encode()
            f.write(b)
            done += len(b)
            i += 1


if __name__ == "__main__":
    main()
