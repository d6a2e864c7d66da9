#!/usr/bin/env bash
# Builds the .debs and the tarball from a release build, checks what they hold, installs
# the .debs into a scratch root, runs the programs from there, builds a program against
# the development package as installed, and removes them all again. A shared build makes
# the library's own package too, and a build with the Python module its package.
set -Eeuo pipefail
# A step that fails says which, even where its own output is kept quiet.
trap 'echo "package_test.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR
build=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found"; exit 77; }
cd "$build"
rm -f ./*.deb
said=$(cpack -G "DEB;TGZ" 2>&1) || { echo "cpack failed:"; echo "$said"; exit 1; }
deb=$(ls -t talpix_*.deb | sed -n 1p)
dev=$PWD/$(ls -t libtalpix-dev_*.deb | sed -n 1p)
tgz=$(ls -t talpix-*.tar.gz | sed -n 1p)
libdir=./usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' CMakeCache.txt)
shared=""
if [ -n "$(find lib -maxdepth 1 -name 'libtalpix.so.*' -print -quit 2>/dev/null)" ]; then
  shared=$PWD/$(ls -t libtalpix1_*.deb | sed -n 1p)
fi
# A build with the Python module makes its package too.
py=""
if compgen -G 'python3-talpix_*.deb' >/dev/null; then py=$PWD/$(ls -t python3-talpix_*.deb | sed -n 1p); fi
# Each package says what it is in a summary of its own.
# sed reads all of what it is given: head would leave the writer a broken pipe, which pipefail
# takes for a failure when the writer is slow to finish.
summaries=$(for d in ./*.deb; do dpkg-deb -f "$d" Description | sed -n 1p; done)
[ "$(sort -u <<<"$summaries" | wc -l)" = "$(find . -maxdepth 1 -name '*.deb' | wc -l)" ] ||
  { echo "packages share a summary:"; echo "$summaries"; exit 1; }

listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/talpix ./usr/bin/untalpix ./usr/bin/talpixscan ./usr/share/man/man1/talpix.1.gz \
         ./usr/share/man/man1/untalpix.1.gz ./usr/share/man/man1/talpixscan.1.gz \
         ./usr/share/doc/talpix/README.md ./usr/share/doc/talpix/LICENSE \
         ./usr/share/doc/talpix/format.md ./usr/share/talpix/talpix.magic; do
  grep -q " $f\$" <<<"$listing" || { echo "missing from $deb: $f"; exit 1; }
done
if grep -q 'program_tests' <<<"$listing"; then echo "test binary packaged"; exit 1; fi
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no libc6 dependency"; exit 1; }
grep -q ' ./usr/share/doc/talpix/copyright$' <<<"$listing" || { echo "no copyright file"; exit 1; }
# Every package CPack made, as Debian judges one: nothing at error or warning level.
lint=""
if command -v lintian >/dev/null; then
  debs=$(find . -maxdepth 1 -name '*.deb')
  # shellcheck disable=SC2086
  said=$(lintian --fail-on error,warning --display-level '>=warning' $debs 2>&1) ||
    { echo "lintian finds errors or warnings in" $debs; echo "$said"; exit 1; }
  grep -v 'running with root privileges' <<<"$said" || true
else
  lint="not linted: lintian is not installed"
fi
tarlist=$(tar -tzf "$tgz")
for b in untalpix talpixscan; do
  grep -q "/bin/$b\$" <<<"$tarlist" || { echo "$b missing from $tgz"; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkgroot() { dpkg --force-not-root --log=/dev/null --instdir="$root" --admindir="$root/var/lib/dpkg" "$@"; }
# The libraries of the system itself are not in the scratch root.
said=$(dpkgroot --force-depends -i "$deb" 2>&1) || { echo "dpkg -i $deb failed:"; echo "$said"; exit 1; }
# shellcheck disable=SC2086
said=$(dpkgroot --force-depends -i $shared "$dev" 2>&1) || { echo "dpkg -i $shared $dev failed:"; echo "$said"; exit 1; }
cd "$root"
printf 'packaged\0bytes' >in.bin
"$root/usr/bin/talpix" in.bin enc.txt </dev/null >/dev/null 2>&1
"$root/usr/bin/untalpix" enc.txt out.bin </dev/null >/dev/null 2>&1
cmp -n 14 in.bin out.bin
# The scanner finds the text inside a mail and writes the same bytes.
{ printf 'Subject: the file\n\n'; cat enc.txt; printf '\n-- \nme\n'; } >mail.txt
"$root/usr/bin/talpixscan" -d got mail.txt >/dev/null
cmp out.bin got/IN.BIN
if command -v file >/dev/null; then
  file -b -m "$root/usr/share/talpix/talpix.magic" enc.txt | grep -q '^talpix encoded data' ||
    { echo "the magic rule does not recognise enc.txt"; exit 1; }
fi
# The development package: what another project builds against, and nothing of the programs.
devlist=$(dpkg-deb -c "$dev")
kind=$libdir/libtalpix.a
[ -z "$shared" ] || kind=$libdir/libtalpix.so
for f in ./usr/include/talpix/talpix.h ./usr/include/talpix/talpix_c.h ./usr/include/talpix/version.h \
         "$kind" $libdir/cmake/talpix/talpixConfig.cmake $libdir/cmake/talpix/talpixTargets.cmake \
         $libdir/pkgconfig/talpix.pc ./usr/share/doc/libtalpix-dev/copyright ./usr/share/doc/libtalpix-dev/changelog.gz; do
  grep -q " $f\( -> .*\)\?\$" <<<"$devlist" || { echo "missing from $dev: $f"; exit 1; }
done
if grep -q '/bin/' <<<"$devlist"; then echo "programs in $dev"; exit 1; fi
if grep -q 'libtalpix' <<<"$listing"; then echo "the library in $deb"; exit 1; fi
if [ -n "$shared" ]; then
  # The library's own package: under its SONAME, with what dpkg-shlibdeps and ldconfig need.
  liblist=$(dpkg-deb -c "$shared")
  grep -q " $libdir/libtalpix.so.1 -> " <<<"$liblist" || { echo "no libtalpix.so.1 in $shared"; exit 1; }
  if grep -q "libtalpix.so -> \|/include/" <<<"$liblist"; then echo "development files in $shared"; exit 1; fi
  ctl=$(mktemp -d)
  dpkg-deb -e "$shared" "$ctl"
  grep -qx 'libtalpix 1 libtalpix1 (>= [0-9.]*)' "$ctl/shlibs" || { echo "no shlibs in $shared"; exit 1; }
  grep -qx 'activate-noawait ldconfig' "$ctl/triggers" || { echo "no ldconfig trigger in $shared"; exit 1; }
  rm -rf "$ctl"
  version=$(dpkg-deb -f "$shared" Version)
  dpkg-deb -f "$dev" Depends | grep -qx "libtalpix1 (= $version)" ||
    { echo "$dev does not depend on libtalpix1 (= $version)"; exit 1; }
fi
# A program of another project, built against the installed development package with its
# CMake package and with pkg-config.
consumer=$root/consumer
cmake -S "$src/examples" -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_BUILD_RPATH="$root/${libdir#./}" >/dev/null
cmake --build "$consumer" >/dev/null
"$consumer/roundtrip" "$root/usr/share/doc/talpix/format.md" >/dev/null
"$consumer/roundtrip_c" "$root/usr/share/doc/talpix/format.md" >/dev/null
pcdir=$root/${libdir#./}/pkgconfig
[ -f "$pcdir/talpix.pc" ] || { echo "no talpix.pc in the multiarch path"; exit 1; }
if command -v pkg-config >/dev/null; then
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Werror -o "$root/roundtrip-pc" "$src/examples/roundtrip.c" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --static --cflags --libs talpix) -Wl,-rpath,"$root/${libdir#./}"
  "$root/roundtrip-pc" "$root/usr/share/doc/talpix/format.md" >/dev/null
fi
if [ -n "$py" ]; then
  # The module where Debian's Python 3 finds it, for the Python it was built for.
  pylist=$(dpkg-deb -c "$py")
  for f in __init__.py __init__.pyi py.typed; do
    grep -q " ./usr/lib/python3/dist-packages/talpix/$f\$" <<<"$pylist" || { echo "missing from $py: $f"; exit 1; }
  done
  grep -q ' ./usr/lib/python3/dist-packages/talpix/_talpix\.cpython-[0-9]*-.*\.so$' <<<"$pylist" ||
    { echo "no extension module in $py"; exit 1; }
  dpkg-deb -f "$py" Depends | grep -q 'python3 (>= 3\.[0-9]*~), python3 (<< 3\.[0-9]*)' ||
    { echo "$py does not depend on its Python"; exit 1; }
  dpkgroot --force-depends -i "$py" >/dev/null 2>&1
  PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 - "$root" <<'PY'
import sys, talpix
assert talpix.__file__.startswith(sys.argv[1]), talpix.__file__
back = talpix.decode(talpix.encode(b"packaged\0bytes", "in.bin"))
assert back.name == "IN.BIN" and back.data.startswith(b"packaged\0bytes") and not back.damaged, back
PY
fi
zcat "$root/usr/share/man/man1/untalpix.1.gz" | grep SECURITY >/dev/null
zcat "$root/usr/share/man/man1/talpixscan.1.gz" | grep CAVEATS >/dev/null
# Each package removes cleanly: nothing of them is left.
dpkgroot -r talpix libtalpix-dev >/dev/null
[ -z "$shared" ] || dpkgroot -r libtalpix1 >/dev/null
[ -z "$py" ] || dpkgroot -r python3-talpix >/dev/null
left=$( { [ ! -d "$root/usr" ] || find "$root/usr" -type f; } | sed -n 1,5p)
[ -z "$left" ] || { echo "left behind after dpkg -r:"; echo "$left"; exit 1; }
echo "package ok: $deb $dev ${shared:+$shared }${py:+$py }$tgz ${lint:-}"
# Skipped, not passed, where a check could not run.
[ -z "${lint:-}" ] || exit 77
