#!/bin/sh
# The manual pages: clean under mandoc's lint, and headed and footed with the project's name
# and version as both mandoc and groff (through man -l) lay them out.
# Usage: manpages_test.sh VERSION PAGE...
version=$1
shift
command -v mandoc >/dev/null || { echo "mandoc not installed"; exit 77; }
mandoc -T lint -W warning "$@" || exit 1
for page in "$@"; do
  out=$(mandoc -T ascii "$page") || exit 1
  printf '%s\n' "$out" | tail -n 1 | grep -q "^talpix $version .* talpix $version\$" ||
    { echo "$page: mandoc's footer does not name talpix $version"; exit 1; }
  if command -v man >/dev/null && command -v groff >/dev/null; then
    out=$(MANWIDTH=80 man -l "$page" 2>&1) || exit 1
    printf '%s\n' "$out" | head -n 1 | grep -q ' talpix General Commands Manual ' ||
      { echo "$page: groff's header does not name talpix: $(printf '%s\n' "$out" | head -n 1)"; exit 1; }
    printf '%s\n' "$out" | tail -n 1 | grep -q "^talpix $version .* talpix $version\$" ||
      { echo "$page: groff's footer does not name talpix $version"; exit 1; }
  fi
done
