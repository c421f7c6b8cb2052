#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop and the help
# command need; then builds the Debian package and reads its control data.
#   install_test.sh BUILD_DIR BUILT_GUIDE   (CMAKE and CPACK name the tools, else from PATH)
set -euo pipefail
build=$1
built_guide=$2
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
work=$(mktemp -d "${TMPDIR:-/tmp}/r740tm-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
guide='Справка по R740ТМ.pdf'
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for program in r740tm-sim r740tm-cli; do
  [ -x "$prefix/bin/$program" ] || fail "no bin/$program"
done
[ -L "$prefix/bin/r740tm" ] || fail "bin/r740tm is not a link"
tool=$(readlink -f "$prefix/bin/r740tm")
[ -x "$tool" ] && [ -f "$tool" ] || fail "bin/r740tm leads to no executable: $tool"
case "$tool" in "$prefix"/*) ;; *) fail "bin/r740tm leads out of the prefix: $tool" ;; esac
# The tool opens the guide in the directory of its resolved executable.
[ -f "$(dirname "$tool")/$guide" ] || fail "no guide beside $tool"
cmp -s "$(dirname "$tool")/$guide" "$built_guide" || fail "the installed guide differs from the built one"

# The installed r740tm-cli finds the PDF layout program in the tool's directory: a short
# check against the installed simulator's Modbus TCP side writes a PDF protocol.
[ -x "$(dirname "$tool")/r740tm-protocol-pdf" ] || fail "no r740tm-protocol-pdf beside the tool"
"$prefix/bin/r740tm-sim" --tcp 0 --no-noise --name "r740tm-install-$$" </dev/null >"$work/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q '^Modbus TCP: port' "$work/sim.out" && break; sleep 0.1; done
tcp=$(sed -n 's/^Modbus TCP: port //p' "$work/sim.out")
[ -n "$tcp" ] || { cat "$work/sim.out"; fail "the installed simulator gave no Modbus TCP port"; }
# Enter at each prompt: the level applied, then no reference readings; two points.
printf '\n\n\n\n' | env -u R740_PROTOCOL_PDF XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/r740tm-cli" verify --port "tcp://127.0.0.1:$tcp" --serial T-1 --points 2 --settle 0 --reads 1 \
  --dir "$work/protocols" >"$work/verify.log" 2>&1 || true
ls "$work"/protocols/*.pdf >/dev/null 2>&1 || { cat "$work/verify.log"; fail "the installed r740tm-cli wrote no PDF protocol"; }
kill $sim 2>/dev/null || true

desktop=$prefix/share/applications/r740tm.desktop
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=r740tm' "$desktop" || fail "the desktop entry does not start r740tm"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
icon=$prefix/share/icons/hicolor/48x48/apps/$icon_name.png
[ -f "$icon" ] || fail "no icon $icon"
# PNG signature, then the IHDR width and height, 48 by 48.
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is no PNG"
[ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')" = "0 0 0 48 0 0 0 48" ] || fail "the icon is not 48x48"

# The Debian package.
"$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/r740tm_*.deb)
info=$(dpkg-deb --info "$deb")
echo "$info"
# Searched in here-strings: grep -q stops at the first match, and a writer piped into it would
# die of SIGPIPE, which pipefail counts as a failure.
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for needed in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libc6; do
  grep -q -- "\\b$needed\\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/r740tm ./usr/bin/r740tm-sim ./usr/bin/r740tm-cli "./usr/libexec/r740tm/r740tm" "./usr/libexec/r740tm/$guide" \
  ./usr/libexec/r740tm/r740tm-protocol-pdf \
  ./usr/share/applications/r740tm.desktop ./usr/share/icons/hicolor/48x48/apps/r740tm.png; do
  grep -qF -- " $path" <<<"$contents" || fail "the package lacks $path"
done
echo "install and package: ok"
