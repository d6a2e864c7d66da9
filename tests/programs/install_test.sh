#!/usr/bin/env bash
# Installs a build into a scratch prefix, then builds examples/ against it from a tree of
# its own, with the CMake package and with pkg-config, and round-trips bytes through both.
# Usage: tests/programs/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$src/examples" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/roundtrip"
"$scratch/build/roundtrip" "$src/README.md"
if command -v pkg-config >/dev/null; then
  pc=$(find "$scratch/prefix" -name talpix.pc)
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs talpix)
  # shellcheck disable=SC2086 # the flags are words
  c++ -std=c++20 -o "$scratch/roundtrip-pc" "$src/examples/roundtrip.cpp" $flags \
    -Wl,-rpath,"$(dirname "$(dirname "$pc")")"
  "$scratch/roundtrip-pc"
fi
echo "install ok: $build"
