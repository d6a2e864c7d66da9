#!/usr/bin/env bash
# The Windows programs through the whole test suite, under wine: builds the windows preset
# and its .zip, checks what they import and hold, then runs the native test binary with the
# programs started through wine64. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "wine64 not found (Debian: apt-get install wine64)"; exit 77; }
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
command -v "$wineserver" >/dev/null || wineserver=wineserver

cmake --workflow --preset windows
bin=$PWD/build/windows/bin

# Only the system's own DLLs: the programs run from the .zip alone.
for exe in "$bin"/talpix.exe "$bin"/untalpix.exe "$bin"/talpixscan.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
  echo "$(basename "$exe") imports: $(echo $dlls)"
  if grep -viE '^(kernel32|msvcrt|advapi32|user32|ntdll|ws2_32|shell32|api-ms-win-.*)\.dll$' <<<"$dlls"; then
    echo "$(basename "$exe") needs a DLL that Windows does not have"; exit 1
  fi
done
zip=$(ls -t build/windows/talpix-*-win64.zip | head -1)
listing=$(unzip -Z1 "$zip")
echo "$zip:"; sed 's/^/  /' <<<"$listing"
for f in talpix.exe untalpix.exe talpixscan.exe README.md LICENSE; do
  grep -qE "^[^/]+/$f\$" <<<"$listing" || { echo "missing from $zip: $f"; exit 1; }
done

# The native test binary, in a tree of its own: started through wine, each program takes a
# tenth of a second before it does anything, and the longest tests need more time.
tests=$PWD/build/windows-tests
cmake --preset release -B "$tests" -DTALPIX_TEST_TIMEOUT=3000 -DTALPIX_TEST_WINE=ON
cmake --build "$tests"

# A prefix of the build's own, and a server that stays up for the whole run: the services
# wine starts come up here, with nothing of a test's pipes open.
# Wine turns arguments into the programs' Unicode command line by the locale: under C
# they would arrive garbled.
export LC_ALL=C.UTF-8
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
"$wine" wineboot -i </dev/null >/dev/null 2>&1

export TALPIX_TEST_RUNNER=$wine TALPIX_TEST_BINDIR=$bin TALPIX_TEST_EXE_SUFFIX=.exe
# The packages, manual pages and Python module are the native build's; the .zip is checked above.
# As many at a time as there are cores, unless CTEST_PARALLEL_LEVEL says otherwise.
ctest --test-dir "$tests" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
  -E '^(package|manpages|python|python_install)$' "$@"
