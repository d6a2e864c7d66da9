#!/usr/bin/env bash
# Builds the .deb and the tarball from a release build, checks what they hold, installs the
# .deb into a scratch root and runs the programs from there.
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found"; exit 77; }
cd "$build"
cpack -G "DEB;TGZ" >/dev/null
deb=$(ls -t talpix_*.deb | head -1)
dev=$PWD/$(ls -t talpix-dev_*.deb | head -1)
tgz=$(ls -t talpix-*.tar.gz | head -1)

listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/talpix ./usr/bin/untalpix ./usr/bin/talpixscan ./usr/share/man/man1/talpix.1.gz \
         ./usr/share/man/man1/untalpix.1.gz ./usr/share/man/man1/talpixscan.1.gz \
         ./usr/share/doc/talpix/README.md ./usr/share/doc/talpix/LICENSE \
         ./usr/share/doc/talpix/format.md ./usr/share/talpix/talpix.magic; do
  grep -q " $f\$" <<<"$listing" || { echo "missing from $deb: $f"; exit 1; }
done
if grep -q 'program_tests' <<<"$listing"; then echo "test binary packaged"; exit 1; fi
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no libc6 dependency"; exit 1; }
grep -q ' ./usr/share/doc/talpix/copyright$' <<<"$listing" || { echo "no copyright file"; exit 1; }
# Every package CPack made, as Debian judges one: nothing at error level.
lint=""
if command -v lintian >/dev/null; then
  debs=$(find . -maxdepth 1 -name '*.deb' -newer CPackConfig.cmake)
  # shellcheck disable=SC2086
  said=$(lintian --fail-on error --display-level '>=warning' $debs 2>&1) ||
    { echo "lintian finds errors in" $debs; echo "$said"; exit 1; }
  grep -v 'running with root privileges' <<<"$said" || true
else
  lint="not linted: lintian is not installed"
fi
tarlist=$(tar -tzf "$tgz")
for b in untalpix talpixscan; do
  grep -q "/bin/$b\$" <<<"$tarlist" || { echo "$b missing from $tgz"; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --force-not-root --force-depends --log=/dev/null --instdir="$root" \
  --admindir="$root/var/lib/dpkg" -i "$deb" >/dev/null
cd "$root"
printf 'packaged\0bytes' >in.bin
"$root/usr/bin/talpix" in.bin enc.txt </dev/null >/dev/null 2>&1
"$root/usr/bin/untalpix" enc.txt out.bin </dev/null >/dev/null 2>&1
cmp -n 14 in.bin out.bin
# The scanner finds the text inside a mail and writes the same bytes.
{ printf 'Subject: the file\n\n'; cat enc.txt; printf '\n-- \nme\n'; } >mail.txt
"$root/usr/bin/talpixscan" -d got mail.txt >/dev/null
cmp out.bin got/IN.BIN
if command -v file >/dev/null; then
  file -b -m "$root/usr/share/talpix/talpix.magic" enc.txt | grep -q '^talpix encoded data' ||
    { echo "the magic rule does not recognise enc.txt"; exit 1; }
fi
# The development package: what another project builds against, and nothing of the programs.
devlist=$(dpkg-deb -c "$dev")
for f in ./usr/include/talpix/talpix.h ./usr/lib/libtalpix.a ./usr/lib/cmake/talpix/talpixConfig.cmake \
         ./usr/lib/cmake/talpix/talpixTargets.cmake ./usr/lib/pkgconfig/talpix.pc \
         ./usr/share/doc/talpix-dev/copyright ./usr/share/doc/talpix-dev/changelog.gz; do
  grep -q " $f\$" <<<"$devlist" || { echo "missing from $dev: $f"; exit 1; }
done
if grep -q '/bin/' <<<"$devlist"; then echo "programs in $dev"; exit 1; fi
if grep -q 'libtalpix' <<<"$listing"; then echo "the library in $deb"; exit 1; fi
if command -v lintian >/dev/null; then
  lintian --fail-on error "$dev" >/dev/null 2>&1 || { lintian --fail-on error "$dev"; exit 1; }
fi
zcat "$root/usr/share/man/man1/untalpix.1.gz" | grep SECURITY >/dev/null
zcat "$root/usr/share/man/man1/talpixscan.1.gz" | grep CAVEATS >/dev/null
echo "package ok: $deb $dev $tgz ${lint:-}"
# Skipped, not passed, where a check could not run.
[ -z "${lint:-}" ] || exit 77
