#!/usr/bin/env bash
# A bounded coverage-guided campaign on untalpix with AFL++ (Debian: apt-get install afl++).
#   fuzz/run.sh [seconds]        default 600; findings land in build/fuzz-out/
# untalpix runs in its two-argument form, writing to /dev/null, so no question is asked.
# What it finds is replayed by fuzz/replay.sh; keep each real finding in fuzz/cases/.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
root=$PWD
bld=$root/build/fuzz
out=$root/build/fuzz-out
seeds=$root/build/fuzz-seeds

# An instrumented build with AddressSanitizer and UndefinedBehaviorSanitizer.
export AFL_USE_ASAN=1 AFL_USE_UBSAN=1
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S . -B "$bld" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$bld" >/dev/null

# Seeds: real encoded files, made by a plain build of the encoder from files of this machine.
cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
rm -rf "$seeds" && mkdir -p "$seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 300 /bin/ls >"$work/exe.bin"
printf 'abc' >"$work/abc.txt"
head -c 200 /dev/zero >"$work/zeros.img"
{ head -c 100 /dev/urandom; head -c 90 /dev/zero; printf 'x'; } >"$work/mixed.bin"
for f in "$work"/*; do
  (cd "$work" && "$root/build/release/bin/talpix" "$(basename "$f")" "$seeds/$(basename "$f").tpx" </dev/null >/dev/null 2>&1)
done
cp fuzz/cases/* "$seeds/" 2>/dev/null || true

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
resume=()
[ -d "$out/default/queue" ] && resume=(-i -) || resume=(-i "$seeds")
afl-fuzz "${resume[@]}" -o "$out" -m none -t 1000 -V "$secs" -- "$bld/bin/untalpix" @@ /dev/null
echo
grep -E 'execs_done|corpus_count|saved_crashes|saved_hangs|run_time|execs_per_sec|bitmap_cvg' "$out/default/fuzzer_stats"
