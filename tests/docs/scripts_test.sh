#!/usr/bin/env bash
# The set-up scripts on a fresh machine, with stand-ins for the commands they run:
# scripts/run installs what it needs before it looks for a display (its advice names
# xvfb-run, which the installation brings) and builds everything that installing and
# packaging take; scripts/install-deps as a user without sudo says what to run as root.
#   scripts_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/r740tm-scripts.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
bash=$(command -v bash)

# scripts/run in a copy of the tree, with an installer and a cmake that only log.
log=$work/log
: >"$log"
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/run" "$work/tree/scripts/run"
printf 'echo install-deps >>"%s"\n' "$log" >"$work/tree/scripts/install-deps"
printf '#!/bin/sh\necho "cmake $*" >>"%s"\n' "$log" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"

if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" \
  "$bash" "$work/tree/scripts/run" >"$work/out" 2>&1; then
  fail "scripts/run went on without a display"
fi
[ "$(cat "$log")" = install-deps ] || fail "without a display scripts/run ran: $(cat "$log")"
grep -qF 'xvfb-run -a scripts/run' "$work/out" || fail "no advice to use xvfb-run: $(cat "$work/out")"

# With a display it builds after installing; the copy has no simulator, so it stops there.
: >"$log"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:99 PATH="$work/bin:$PATH" \
  "$bash" "$work/tree/scripts/run" >"$work/out" 2>&1 || true
[ "$(head -n 1 "$log")" = install-deps ] || fail "scripts/run did not install first: $(cat "$log")"
grep -qE '^cmake --build build .*--target installable( |$)' "$log" ||
  fail "scripts/run does not build what is installed: $(cat "$log")"

# scripts/install-deps as a user on a machine without sudo, with two packages missing.
fake=$work/nosudo
mkdir -p "$fake"
ln -s "$(command -v grep)" "$fake/grep"
printf '#!/bin/sh\necho 1000\n' >"$fake/id"
cat >"$fake/dpkg-query" <<'FAKE'
#!/bin/sh
for last; do :; done
case "$last" in file | xvfb) exit 1 ;; *) echo 'install ok installed' ;; esac
FAKE
printf '#!/bin/sh\necho "apt-get $*" >>"%s"\n' "$log" >"$fake/apt-get"
chmod +x "$fake/id" "$fake/dpkg-query" "$fake/apt-get"
: >"$log"
if PATH="$fake" "$bash" "$src/scripts/install-deps" >"$work/out" 2>&1; then
  fail "install-deps succeeded without sudo: $(cat "$work/out")"
fi
[ ! -s "$log" ] || fail "install-deps ran apt-get without root: $(cat "$log")"
grep -qF 'su -c "apt-get update && apt-get install -y --no-install-recommends xvfb file"' \
  "$work/out" || fail "install-deps does not say what to run as root: $(cat "$work/out")"
echo "set-up scripts: ok"
