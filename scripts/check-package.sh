#!/usr/bin/env bash
# Builds the Debian package from a release build and checks it as installed files: lintian, the
# desktop entry and metainfo, the programs run from the unpacked package, their man pages, the
# bash completion against tessaro-cli itself, and where the Wireshark dissector lands.
#   scripts/check-package.sh [BUILD_DIR]     (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
source_dir=$PWD

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- cpack"
rm -f "$build"/tessaro_*.deb
if ! (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
debs=("$build"/tessaro_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one tessaro_*.deb" >&2; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb")"
root=$work/root
dpkg-deb -x "$deb" "$root"

echo "-- control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessaro ] && pass "Package: tessaro" || fail "Package is '$(field Package)'"
case $(field Section) in electronics | net) pass "Section: $(field Section)" ;; *) fail "Section is '$(field Section)'" ;; esac
depends=$(field Depends)
# Libraries only dpkg-shlibdeps would have found in the binaries, and the window's Qt plugins.
for want in libpcap0.8 libqt6widgets6 libsdl2 libstdc++6 qt6-qpa-plugins; do
  [[ $depends == *"$want"* ]] && pass "Depends names $want" || fail "Depends lacks $want: $depends"
done
description=$(field Description)
# Apostrophes would reach the control file as "&apos;".
[[ $description != *"&"* ]] && pass "Description has no escaped characters" ||
  fail "Description has escaped characters"
for want in setcap CAP_NET_RAW; do
  [[ $description == *"$want"* ]] && pass "Description explains $want" || fail "Description does not mention $want"
done
version=$(field Version)
changelog_version=$(zcat "$root/usr/share/doc/tessaro/changelog.Debian.gz" | sed -n '1s/^tessaro (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] && pass "changelog.Debian names $version" ||
  fail "changelog.Debian names '$changelog_version', the package is $version"
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
  "$root"/usr/share/metainfo/*.metainfo.xml | head -n1)
[ "$metainfo_version" = "${version%-*}" ] && pass "metainfo's newest release is ${version%-*}" ||
  fail "metainfo's newest release is '$metainfo_version', the package is ${version%-*}"

echo "-- lintian"
lintian --fail-on error --display-info "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"
echo "lintian: $(grep -c '^E:' "$work/lintian.log" || true) errors," \
  "$(grep -c '^W:' "$work/lintian.log" || true) warnings," \
  "$(grep -c '^I:' "$work/lintian.log" || true) infos"

echo "-- desktop entry and metainfo"
desktop=("$root"/usr/share/applications/*.desktop)
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
desktop-file-validate "${desktop[@]}" && pass "desktop-file-validate" || fail "desktop-file-validate"
appstreamcli validate --no-net "${metainfo[@]}" && pass "appstreamcli validate" ||
  fail "appstreamcli validate"
# The tree as installed: the metainfo's launchable desktop entry and its icon must be there too.
appstreamcli validate-tree --no-net "$root" && pass "appstreamcli validate-tree" ||
  fail "appstreamcli validate-tree"
icon=$(sed -n 's/^Icon=//p' "${desktop[0]}")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && pass "icon $icon.svg" ||
  fail "no icon $icon.svg for the desktop entry"

echo "-- programs from the unpacked package"
run_help() {
  local program=$1 expect=$2
  local out
  if ! out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help 2>&1); then
    fail "$program --help exits with an error: $out"
  elif [[ $out != *"$expect"* ]]; then
    fail "$program --help does not show '$expect'"
  else
    pass "$program --help"
  fi
}
run_help tessaro --simulate
run_help tessaro-cli "usage: tessaro-cli"
run_help tessaro-sim "usage: tessaro-sim"

echo "-- man pages"
# One option or subcommand that only the program's own --help could have put in its page.
declare -A man_marker=([tessaro]=--autostart [tessaro-cli]=load-table [tessaro-sim]=--drop-ratio)
for program in tessaro tessaro-cli tessaro-sim; do
  page=$root/usr/share/man/man1/$program.1.gz
  if [ ! -f "$page" ]; then
    fail "no man page for $program"
    continue
  fi
  text=$(zcat "$page" | sed 's/\\-/-/g')
  [[ $text == *"${man_marker[$program]}"* ]] && pass "$program.1 documents ${man_marker[$program]}" ||
    fail "$program.1 lacks ${man_marker[$program]}"
  [[ $text == *"setcap cap_net_raw"* ]] && pass "$program.1 explains setcap" ||
    fail "$program.1 does not explain setcap"
  [[ $text != *"$source_dir"* && $text != *"$build"* ]] && pass "$program.1 names no build path" ||
    fail "$program.1 names the build tree"
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] && pass "$program.1 formats without warnings" ||
    fail "$program.1: $warnings"
done

echo "-- bash completion"
# Offers what the completion proposes for a command line whose last word is being typed.
complete_words() {
  env -i PATH="$root/usr/bin:/usr/bin:/bin" bash --norc -c '
    compopt() { :; }  # only meaningful while readline completes
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _tessaro_cli
    printf "%s\n" "${COMPREPLY[@]}" | sed "s/ $//" | sort' \
    _ "$root/usr/share/bash-completion/completions/tessaro-cli" "$@"
}
same_words() {
  local what=$1 got=$2 want=$3
  if [ "$got" = "$want" ]; then
    pass "completion: $what"
  else
    fail "completion: $what: offers [$(echo $got)], the program has [$(echo $want)]"
  fi
}
help_text=$("$root/usr/bin/tessaro-cli" --help)
# The subcommand blocks of --help: "  NAME ..." lines after "subcommands:".
usage_lines=$(sed -n '/^subcommands:/,/^exit status/p' <<<"$help_text" | grep -E '^  [a-z]')
help_subcommands=$(awk '{print $1}' <<<"$usage_lines" | sort)
same_words "subcommands" "$(complete_words tessaro-cli '' | grep -v -e '^--help$' -e '^help$')" \
  "$help_subcommands"
for sub in $help_subcommands; do
  line=$(grep -E "^  $sub( |$)" <<<"$usage_lines")
  options=$(grep -oE -- '(^| |\[)-(-[a-z]+|[a-z])' <<<"$line" | tr -d ' [' | sort || true)
  same_words "$sub options" "$(complete_words tessaro-cli "$sub" - | grep -v '^--help$')" \
    "$options"
done
models=$(grep -oE -- '--model [a-z0-9|]+' <<<"$usage_lines" | cut -d' ' -f2 | tr '|' '\n' | sort)
same_words "--model values" "$(complete_words tessaro-cli load-table --model '')" "$models"
moves=$(tr '\n' ' ' <<<"$help_text" | sed 's/.*MOVE: \([^.]*\)\..*/\1/; s/([^)]*)//g' |
  tr -d ' ' | tr ',' '\n' | sort)
same_words "ptz moves" "$(complete_words tessaro-cli ptz -i sim '')" "$moves"
# The list of settings is in the program's answer to an unknown one.
settings_error=$("$root/usr/bin/tessaro-cli" set -i sim --type 5 nosuch 1 2>&1 || true)
settings=$(sed -n 's/.*unknown setting.*(\(.*\)).*/\1/p' <<<"$settings_error" | tr -d ' ' |
  tr ',' '\n' | sort)
same_words "set names" "$(complete_words tessaro-cli set -i sim --type 5 '')" "$settings"
interfaces=$(complete_words tessaro-cli watch -i '')
grep -qx sim <<<"$interfaces" && grep -qx file: <<<"$interfaces" &&
  pass "completion: -i offers sim, file: and the adapters" ||
  fail "completion: -i offers [$(echo $interfaces)]"
mkdir -p "$work/captures" && touch "$work/captures/stream.pcap"
same_words "file: paths split at the colon" \
  "$(complete_words tessaro-cli watch -i file : "$work/captures/st")" "$work/captures/stream.pcap"
same_words "file: paths as one word" \
  "$(complete_words tessaro-cli watch -i "file:$work/captures/st")" "file:$work/captures/stream.pcap"
same_words "record's file after file: input" \
  "$(complete_words tessaro-cli record -i file : x --seconds 1 "$work/captures/st")" \
  "$work/captures/stream.pcap"

echo "-- Wireshark plugin"
lua_files=$(cd "$root" && find . -name tessaro.lua | sed 's|^\.||')
global_lua=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
if [ "$(wc -w <<<"$lua_files")" -ne 1 ]; then
  fail "expected one tessaro.lua in the package, found [$lua_files]"
elif [[ $lua_files != "$global_lua"/* ]]; then
  fail "tessaro.lua is at $lua_files, outside Wireshark's Lua plugin folder $global_lua"
else
  pass "tessaro.lua under $global_lua"
  # The same folder below the personal plugin folder of an empty home: Wireshark must load it.
  home=$work/home
  personal_lua=$(HOME=$home tshark -G folders 2>/dev/null | sed -n 's/^Personal Lua Plugins:[[:space:]]*//p')
  mkdir -p "$personal_lua/$(dirname "${lua_files#"$global_lua"/}")"
  cp "$root$lua_files" "$personal_lua/${lua_files#"$global_lua"/}"
  protocols=$(HOME=$home tshark -G protocols 2>/dev/null)
  grep -qP '\ttessaro$' <<<"$protocols" &&
    pass "tshark loads the dissector from that folder" ||
    fail "tshark does not load the dissector from ${lua_files#"$global_lua"/}"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "All package checks passed."
