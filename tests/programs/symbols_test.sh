#!/usr/bin/env bash
# The shared library exports its API and nothing else: every C function talpix_c.h declares
# and no other, C++ symbols of namespace talpix alone and none of its engines, under the
# SONAME the version policy gives.
# Usage: tests/programs/symbols_test.sh BUILD_DIR (a build with -DBUILD_SHARED_LIBS=ON)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
lib=$build/lib/libtalpix.so
[ -f "$lib" ] || { echo "no shared library at $lib"; exit 77; }
command -v nm >/dev/null || { echo "nm not found"; exit 77; }
fail=0
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtalpix.so.1 ] || { echo "SONAME is '$soname', not libtalpix.so.1"; fail=1; }

# Defined symbols the dynamic table holds, raw and demangled, one a line.
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
declared=$(grep -o 'talpix_[a-z_]*(' "$src/include/talpix/talpix_c.h" | tr -d '(' | sort -u)
c_exported=$(grep '^talpix_' <<<"$exported" || true)
if [ "$c_exported" != "$declared" ]; then
  echo "the C functions exported and those talpix_c.h declares differ (< exported, > declared):"
  diff <(echo "$c_exported") <(echo "$declared") | grep '^[<>]' || true
  fail=1
fi
other=$(grep -v '^talpix_' <<<"$exported" | c++filt | grep -Ev '^talpix::' || true)
internal=$(grep -v '^talpix_' <<<"$exported" | c++filt | grep -E '^talpix::(engine|detail)::|::impl\b' || true)
if [ -n "$other$internal" ]; then
  echo "exported beyond the API:"
  printf '%s\n' "$other" "$internal" | grep -v '^$'
  fail=1
fi
[ "$fail" = 0 ] || exit 1
echo "symbols ok: $(wc -l <<<"$exported") exported, $(wc -l <<<"$c_exported") of them C"
