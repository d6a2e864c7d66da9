#!/usr/bin/env bash
# Installs a build into a scratch prefix, then builds examples/ against it from a tree of
# its own, with the CMake package (g++ and clang++, neither told a language standard) and
# with pkg-config, the C example as C99 with warnings as errors, and round-trips bytes
# through each.
# Usage: tests/programs/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# A mailbox with the README in it, for the C example to scan.
"$build/bin/talpix" "$src/README.md" "$scratch/readme.txt" </dev/null >/dev/null 2>&1
{ printf 'From a@b Mon Dec 21 06:00:00 2026\nSubject: the file\n\n'; cat "$scratch/readme.txt"; } >"$scratch/mbox"
compilers="g++:gcc"
command -v clang++ >/dev/null && compilers="$compilers clang++:clang"
for pair in $compilers; do
  cmake -S "$src/examples" -B "$scratch/build-${pair%%:*}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="${pair%%:*}" -DCMAKE_C_COMPILER="${pair##*:}" \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
  cmake --build "$scratch/build-${pair%%:*}" >/dev/null
  "$scratch/build-${pair%%:*}/roundtrip"
  "$scratch/build-${pair%%:*}/roundtrip" "$src/README.md"
  "$scratch/build-${pair%%:*}/roundtrip_c" "$src/README.md" "$scratch/mbox"
done
if command -v pkg-config >/dev/null; then
  pc=$(find "$scratch/prefix" -name talpix.pc)
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs talpix)
  # shellcheck disable=SC2086 # the flags are words
  c++ -std=c++20 -o "$scratch/roundtrip-pc" "$src/examples/roundtrip.cpp" $flags \
    -Wl,-rpath,"$(dirname "$(dirname "$pc")")"
  "$scratch/roundtrip-pc"
  # A static library needs what Libs.private names; a shared one has it already.
  cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --static --cflags --libs talpix)
  # shellcheck disable=SC2086
  gcc -std=c99 -Wall -Werror -o "$scratch/roundtrip-c" "$src/examples/roundtrip.c" $cflags \
    -Wl,-rpath,"$(dirname "$(dirname "$pc")")"
  "$scratch/roundtrip-c" "$src/README.md" "$scratch/mbox"
fi
echo "install ok: $build"
