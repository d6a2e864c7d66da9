#!/usr/bin/env bash
# Replays what a campaign found (build/fuzz-out/default/{crashes,hangs}) and the kept
# cases (fuzz/cases/) through the sanitizer build; prints each file that fails.
set -uo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null && cmake --build --preset asan >/dev/null || exit 1
bad=0
for f in fuzz/cases/* build/fuzz-out/default/crashes/id* build/fuzz-out/default/hangs/id*; do
  [ -f "$f" ] || continue
  if ! timeout 10 build/asan/bin/untalpix "$f" /dev/null </dev/null >/dev/null 2>/tmp/replay.err; then
    echo "FAIL $f"; tail -3 /tmp/replay.err; bad=1
  fi
done
[ $bad -eq 0 ] && echo "all replayed cleanly"
exit $bad
