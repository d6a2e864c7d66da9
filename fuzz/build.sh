#!/usr/bin/env bash
# The fuzz targets as continuous-fuzzing services build them: the compilers and flags they
# give ($CC, $CXX, $CXXFLAGS, and $LIB_FUZZING_ENGINE to link with), every target into
# $OUT with its dictionary (TARGET.dict) and its seed corpus (TARGET_seed_corpus.zip).
# Locally, with nothing set: clang, libFuzzer, ASan and UBSan, into build/fuzz-service/out.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
: "${CC:=clang}" "${CXX:=clang++}"
: "${CXXFLAGS:=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -g -O1}"
: "${LIB_FUZZING_ENGINE:=-fsanitize=fuzzer}"
: "${OUT:=$src/build/fuzz-service/out}"
: "${WORK:=$src/build/fuzz-service}"
mkdir -p "$OUT" "$WORK"
# $CFLAGS and $CXXFLAGS reach the compiler; the engine is linked into the targets alone.
cmake -S "$src" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
  -DCMAKE_CXX_FLAGS_RELEASE="" -DTALPIX_FUZZ=ON -DTALPIX_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" \
  -DBUILD_TESTING=OFF
cmake --build "$WORK/build"
for f in "$src"/fuzz/*.cpp; do
  t=$(basename "$f" .cpp)
  [ "$t" = replay ] && continue
  cp "$WORK/build/bin/$t" "$OUT/$t"
  cp "$src/fuzz/dict/$t.dict" "$OUT/$t.dict"
  # The seeds and every case kept from an earlier failure.
  rm -f "$OUT/${t}_seed_corpus.zip"
  (cd "$src/fuzz" && zip -q -r -j "$OUT/${t}_seed_corpus.zip" "corpus/$t" $([ -d "cases/$t" ] && echo "cases/$t"))
done
