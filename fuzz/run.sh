#!/usr/bin/env bash
# A campaign on one fuzz target with libFuzzer, on every core:
#   fuzz/run.sh TARGET SECONDS [CORES]
# Builds the fuzz preset, grows a working corpus in build/fuzz-corpus/TARGET from the seeds
# and the kept cases, and leaves any failing input in build/fuzz-out/TARGET/. Exits non-zero
# when the target crashed or an oracle failed. Replay a saved input with the release or
# asan build's TARGET_replay FILE|FOLDER, or with build/fuzz/bin/TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: fuzz/run.sh TARGET SECONDS [CORES]" >&2; exit 2; }
t=$1 secs=$2 cores=${3:-$(nproc)}
[ -f "fuzz/$t.cpp" ] && [ "$t" != replay ] || { echo "fuzz/run.sh: no target $t in fuzz/" >&2; exit 2; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
corpus=build/fuzz-corpus/$t out=build/fuzz-out/$t
mkdir -p "$corpus" "$out"
seeds=(fuzz/corpus/"$t")
[ -d "fuzz/cases/$t" ] && seeds+=(fuzz/cases/"$t")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Fork mode: one worker per core, one summary of executions and coverage for them all.
fork=()
[ "$cores" -gt 1 ] && fork=(-fork="$cores")
build/fuzz/bin/"$t" "${fork[@]}" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/dict/"$t".dict -artifact_prefix="$out/" -print_final_stats=1 "$corpus" "${seeds[@]}"
