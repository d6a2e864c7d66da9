#!/usr/bin/env bash
# The suite on another processor: builds the programs with Debian's cross compiler (preset
# ARCH), then runs this machine's test build against them, through qemu-user where this
# processor cannot run them itself; then checks that they encode and decode a mixed input
# to the very bytes this machine's build writes, and that their .deb is labelled for ARCH.
# Needs g++-<triplet>, and qemu-user for s390x and aarch64. Further arguments go to ctest
# (-R Vector, say).
set -euo pipefail
usage="usage: tests/ports/cross.sh s390x|aarch64|i686 [ctest arguments]"
arch=${1:?$usage}
shift
case $arch in
  s390x) deb=s390x run=qemu-s390x ;;
  aarch64) deb=arm64 run=qemu-aarch64 ;;
  i686) deb=i386 run= ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/../.."

# As many tests at a time as there are cores, unless CTEST_PARALLEL_LEVEL says otherwise.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
cmake --preset "$arch" >/dev/null
cmake --build --preset "$arch"
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset "$arch" "$@"

# Random bytes, a long zero run, and short pieces of both in every length up to 300.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  head -c 3000000 /dev/urandom
  head -c 100000 /dev/zero
  for i in $(seq 300); do head -c $((i * 7)) /dev/urandom; head -c "$i" /dev/zero; done
} >"$work/in.bin"
build/release/bin/talpix "$work/in.bin" "$work/here.txt" </dev/null >/dev/null 2>&1
$run "build/$arch/bin/talpix" "$work/in.bin" "$work/there.txt" </dev/null >/dev/null 2>&1
cmp "$work/here.txt" "$work/there.txt"
build/release/bin/untalpix "$work/here.txt" "$work/here.bin" </dev/null >/dev/null 2>&1
$run "build/$arch/bin/untalpix" "$work/here.txt" "$work/there.bin" </dev/null >/dev/null 2>&1
cmp "$work/here.bin" "$work/there.bin"
echo "same bytes as this machine's build: $(wc -c <"$work/in.bin") bytes encoded and decoded"

(cd "build/$arch" && cpack -G DEB >/dev/null)
pkg=$(ls -t "build/$arch"/talpix_*.deb | head -1)
label=$(dpkg-deb -f "$pkg" Architecture)
[ "$label" = "$deb" ] || { echo "$pkg is labelled $label, not $deb" >&2; exit 1; }
if command -v lintian >/dev/null; then
  said=$(lintian --fail-on error "$pkg" 2>&1) || { echo "lintian finds errors in $pkg:"; echo "$said"; exit 1; } >&2
fi
echo "package ok: $pkg"
