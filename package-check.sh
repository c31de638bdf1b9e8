#!/usr/bin/env bash
# ./package-check.sh
# Builds the Debian package and tries it as a musician's clean machine would:
# a fresh minimal Debian root of this release (mmdebstrap) gets it from one
# `apt-get install ./lidophone_*.deb`, runs both programs, then purges it;
# whatever the package or its programs left behind is listed. The package's
# files are also checked with lintian, appstreamcli, desktop-file-validate and
# systemd-analyze. Needs root (or sudo) and the package registry.
# Exits non-zero when any step fails or anything is left behind.
set -euo pipefail
cd "$(dirname "$0")"

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)

scripts/install-deps.sh
scripts/install-deps.sh mmdebstrap lintian appstream desktop-file-utils systemd

# PACKAGE_BUILD_DIR=build packs an existing build instead of making its own.
build=${PACKAGE_BUILD_DIR:-build-package}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
rm -f "$build"/lidophone_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/lidophone_*.deb)
echo "== package: $(basename "$deb")"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

echo "== lintian"
# Root is fine for reading a package; lintian only warns about it.
if lintian --fail-on error,warning "$deb" 2>&1 | grep -v "running with root privileges"; then :; fi
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

# The suite the host runs, from the host's own sources.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}

work=$(mktemp -d /tmp/lidophone-package-check.XXXXXX)
root=$work/root
cleanup() {
  for m in dev/pts dev proc sys; do "${as_root[@]}" umount -l "$root/$m" 2>/dev/null || true; done
  "${as_root[@]}" rm -rf "$work"
}
trap cleanup EXIT

echo "== a fresh $suite root from $mirror"
"${as_root[@]}" mmdebstrap --quiet --variant=minbase "$suite" "$root" "$mirror"
for m in proc sys dev dev/pts; do "${as_root[@]}" mount --bind "/$m" "$root/$m"; done
"${as_root[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
in_root() { "${as_root[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# Everything on the root's file systems but the package manager's own books,
# logs and caches, which every install and purge rewrites.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \
    -o -path /var/lib/systemd/deb-systemd-helper-enabled -o -path /var/lib/systemd/deb-systemd-user-helper-enabled \) -prune \
    -o -print | LC_ALL=C sort
}
snapshot > "$work/before.txt"

echo "== apt-get install ./$(basename "$deb")"
"${as_root[@]}" cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1 \
  || { tail -20 "$work/install.log"; fail "the package does not install"; }
in_root dpkg -L lidophone | LC_ALL=C sort > "$work/package-files.txt" || true
# What the dependencies' own install scripts made is theirs: the programs'
# traces are looked for against the root as it stands now.
snapshot > "$work/installed.txt"

# The programs run as a musician would, with a home of their own: what they
# write there is the user's, which no package removal touches.
in_root mkdir -p -m 700 /tmp/home
run() { in_root env HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home "$@"; }

echo "== lidophone --help"
run lidophone --help || fail "lidophone --help"
echo "== lidophone --list-audio-devices"
run lidophone --list-audio-devices || fail "lidophone --list-audio-devices"

echo "== lidophone offscreen: start audio, a sampled variant, a note"
"${as_root[@]}" tee "$root/tmp/play.txt" >/dev/null <<'SCRIPT'
wait 300
click start-btn
wait 200
click tutorial-skip
select sound-variant harmonium:church
wait 4000
expect-text header-status SAMPLED
key-down y
wait 300
expect-text chord-display A
print-text chord-display
key-up y
wait 300
quit
SCRIPT
run QT_QPA_PLATFORM=offscreen LIDOPHONE_AUDIO=null LIDOPHONE_AUTOMATION=/tmp/play.txt timeout 90 lidophone || fail "the application did not play a sampled note"

echo "== lidophone-bridge --simulate for a second"
status=0
run timeout 1 lidophone-bridge --simulate --port 0 || status=$?
[ "$status" -eq 124 ] || fail "lidophone-bridge --simulate ended by itself with status $status"

echo "== the installed files' validators"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
# systemd-analyze checks the unit against the installed root: its program and
# its manual page must be there.
unitcheck=$work/unit
mkdir -p "$unitcheck"
sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$root/usr/lib/systemd/user/lidophone-bridge.service" > "$unitcheck/lidophone-bridge.service"
mkdir -p "$work/xdg" && chmod 700 "$work/xdg"
MANPATH="$root/usr/share/man" XDG_RUNTIME_DIR="$work/xdg" systemd-analyze --user verify "$unitcheck/lidophone-bridge.service" \
  && echo "systemd-analyze --user verify: ok" || fail "systemd-analyze --user verify"

echo "== in the user's home"
in_root find /tmp/home -mindepth 1 | sed 's#^/tmp/home#~#'

echo "== apt-get purge lidophone"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lidophone >/dev/null
snapshot > "$work/after.txt"

echo "== left behind"
LC_ALL=C comm -13 "$work/installed.txt" "$work/after.txt" > "$work/left.txt"
still=$(LC_ALL=C comm -12 "$work/package-files.txt" "$work/after.txt" | while read -r p; do
  [ -d "$root$p" ] || echo "$p"; done)
[ -n "$still" ] && printf '%s\n' "$still" >> "$work/left.txt"
if [ -s "$work/left.txt" ]; then
  cat "$work/left.txt"
  fail "$(wc -l < "$work/left.txt") paths left behind"
else
  echo "nothing"
fi

echo "== apt-get autoremove --purge (what the package pulled in)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -qq >/dev/null
in_root rm -rf /tmp/home /tmp/play.txt "/tmp/$(basename "$deb")"
snapshot > "$work/removed.txt"
# Left by the dependencies' own install scripts (they were there before the
# programs first ran); none of it is the package's.
LC_ALL=C comm -13 "$work/before.txt" "$work/removed.txt" > "$work/residue.txt"
echo "$(wc -l < "$work/residue.txt") paths from the dependencies' install scripts:"
sed 's/^/  /' "$work/residue.txt"
LC_ALL=C comm -23 "$work/residue.txt" "$work/installed.txt" > "$work/late.txt"
if [ -s "$work/late.txt" ]; then
  cat "$work/late.txt"
  fail "paths made after the install survive the removal of everything"
fi

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures check(s) failed"
  exit 1
fi
echo "package-check: ok"
