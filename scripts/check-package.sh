#!/usr/bin/env bash
# Builds the Debian packages from a release build and checks them as installed files: lintian
# (no error, warning, hardening or strip tag), the binaries' hardening, what each package
# depends on, the desktop entry and metainfo, the window's class against StartupWMClass, the
# programs run from the unpacked packages (--help, --version, per-subcommand usage), their man
# pages, the bash completion against tessaro-cli itself, and where the Wireshark dissector and
# its field reference land.
#   scripts/check-package.sh [BUILD_DIR]     (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
source_dir=$PWD

# Every binary package the build makes (cmake/Package.cmake).
packages=(tessaro-tools tessaro python3-tessaro gstreamer1.0-tessaro)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- cpack"
rm -f "$build"/*tessaro*.deb
if ! (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the packages" >&2
  exit 1
fi
declare -A deb
for package in "${packages[@]}"; do
  found=("$build/${package}"_*.deb)
  if [ "${#found[@]}" -ne 1 ] || [ ! -f "${found[0]}" ]; then
    echo "FAIL: expected one ${package}_*.deb, found [${found[*]}]" >&2
    exit 1
  fi
  deb[$package]=${found[0]}
  echo "built $(basename "${found[0]}")"
done
made=$(find "$build" -maxdepth 1 -name '*tessaro*.deb' | wc -l)
[ "$made" -eq "${#packages[@]}" ] && pass "$made packages, each checked below" ||
  fail "cpack made $made packages; this script checks ${#packages[@]}"
# Both unpacked into one tree, as a user who installs both has them; and each alone.
root=$work/root
for package in "${packages[@]}"; do
  dpkg-deb -x "${deb[$package]}" "$root"
  mkdir -p "$work/alone/$package"
  dpkg-deb -x "${deb[$package]}" "$work/alone/$package"
done
version=$(dpkg-deb -f "${deb[tessaro]}" Version)
upstream=${version%-*}

echo "-- control fields"
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
for package in "${packages[@]}"; do
  [ "$(field "$package" Package)" = "$package" ] && pass "Package: $package" ||
    fail "Package is '$(field "$package" Package)'"
  case $(field "$package" Section) in
    electronics | net | python | video) pass "$package Section: $(field "$package" Section)" ;;
    *) fail "$package Section is '$(field "$package" Section)'" ;;
  esac
  [ "$(field "$package" Version)" = "$version" ] && pass "$package Version: $version" ||
    fail "$package is $(field "$package" Version), tessaro is $version"
  description=$(field "$package" Description)
  # Apostrophes would reach the control file as "&apos;".
  [[ $description != *"&"* ]] && pass "$package Description has no escaped characters" ||
    fail "$package Description has escaped characters"
  for want in setcap CAP_NET_RAW; do
    [[ $description == *"$want"* ]] && pass "$package Description explains $want" ||
      fail "$package Description does not mention $want"
  done
  changelog_version=$(zcat "$root/usr/share/doc/$package/changelog.Debian.gz" |
    sed -n '1s/^tessaro (\([^)]*\)).*/\1/p')
  [ "$changelog_version" = "$version" ] && pass "$package changelog.Debian names $version" ||
    fail "$package changelog.Debian names '$changelog_version', the package is $version"
  [ -f "$root/usr/share/doc/$package/copyright" ] && pass "$package copyright" ||
    fail "$package has no copyright file"
done
summaries=$(for package in "${packages[@]}"; do field "$package" Description | head -n1; done |
  sort | uniq -d)
[ -z "$summaries" ] && pass "each package has its own summary" || fail "shared summary: $summaries"

# Libraries only dpkg-shlibdeps could have found in each package's binaries.
depends_on() {
  local package=$1 want=$2 depends
  depends=$(field "$package" Depends)
  [[ $depends == *"$want"* ]] && pass "$package Depends names $want" ||
    fail "$package Depends lacks $want: $depends"
}
depends_not_on() {
  local package=$1 unwanted=$2 depends
  depends=$(field "$package" Depends)
  [[ $depends != *"$unwanted"* ]] && pass "$package Depends has no $unwanted" ||
    fail "$package Depends names $unwanted: $depends"
}
for want in libpcap0.8 libstdc++6; do depends_on tessaro-tools "$want"; done
# A headless user of the tools gets no Qt, SDL or ALSA.
for unwanted in libqt6 libsdl2 libasound2 libyuv qt6-qpa-plugins; do
  depends_not_on tessaro-tools "$unwanted"
done
for want in libpcap0.8 libqt6widgets6 libsdl2 libasound2 libstdc++6 qt6-qpa-plugins; do
  depends_on tessaro "$want"
done
for want in libpcap0.8 python3-numpy "python3 (<< 3.12)"; do depends_on python3-tessaro "$want"; done
for unwanted in libqt6 libsdl2 libasound2; do depends_not_on python3-tessaro "$unwanted"; done
for want in libgstreamer1.0-0 libpcap0.8; do
  depends_on gstreamer1.0-tessaro "$want"
done
for unwanted in libqt6 libsdl2 libasound2; do depends_not_on gstreamer1.0-tessaro "$unwanted"; done
[[ $(field tessaro Recommends) == *"tessaro-tools (= $version)"* ]] &&
  pass "tessaro recommends tessaro-tools $version" ||
  fail "tessaro Recommends is '$(field tessaro Recommends)'"
# The tools came from the one tessaro package before the split.
for relation in Breaks Replaces; do
  [[ $(field tessaro-tools "$relation") == *"tessaro (<< 1.0-2)"* ]] &&
    pass "tessaro-tools $relation the one package before the split" ||
    fail "tessaro-tools $relation is '$(field tessaro-tools "$relation")'"
done
# Each file in one package only.
duplicates=$(for package in "${packages[@]}"; do
  dpkg-deb -c "${deb[$package]}" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d)
[ -z "$duplicates" ] && pass "no file is in two packages" || fail "in two packages: $duplicates"
in_package() {
  local package=$1 path=$2
  [ -e "$work/alone/$package$path" ] && pass "$package holds $path" || fail "$package lacks $path"
}
for path in /usr/bin/tessaro-cli /usr/bin/tessaro-sim /usr/share/man/man1/tessaro-cli.1.gz \
  /usr/share/man/man1/tessaro-sim.1.gz /usr/share/man/man7/tessaro-dissector.7.gz \
  /usr/share/bash-completion/completions/tessaro-cli; do
  in_package tessaro-tools "$path"
done
for path in /usr/bin/tessaro /usr/share/man/man1/tessaro.1.gz; do in_package tessaro "$path"; done
module=$(cd "$work/alone/python3-tessaro" && find . -name '__init__.cpython-*.so' | sed 's|^\.||')
[[ $module == /usr/lib/python3/dist-packages/tessaro/__init__.cpython-*.so ]] &&
  pass "python3-tessaro holds $module" || fail "python3-tessaro's module is at [$module]"
in_package python3-tessaro /usr/share/doc/python3-tessaro/examples/exposure_sweep.py
in_package python3-tessaro /usr/lib/python3/dist-packages/tessaro/__init__.pyi
in_package python3-tessaro /usr/lib/python3/dist-packages/tessaro/py.typed
in_package python3-tessaro /usr/lib/python3/dist-packages/tessaro-$upstream.dist-info/METADATA
plugin=$(cd "$work/alone/gstreamer1.0-tessaro" && find . -name libgsttessaro.so | sed 's|^\.||')
[ "$plugin" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gstreamer-1.0/libgsttessaro.so" ] &&
  pass "gstreamer1.0-tessaro holds $plugin" || fail "gstreamer1.0-tessaro's plugin is at [$plugin]"
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
  "$root"/usr/share/metainfo/*.metainfo.xml | head -n1)
[ "$metainfo_version" = "$upstream" ] && pass "metainfo's newest release is $upstream" ||
  fail "metainfo's newest release is '$metainfo_version', the package is $upstream"

echo "-- lintian"
for package in "${packages[@]}"; do
  log=$work/lintian-$package.log
  lintian --fail-on error,warning --display-info "${deb[$package]}" 2>/dev/null | tee "$log" ||
    fail "lintian reports errors or warnings for $package"
  echo "lintian $package: $(grep -c '^E:' "$log" || true) errors," \
    "$(grep -c '^W:' "$log" || true) warnings, $(grep -c '^I:' "$log" || true) infos"
  # Built with Debian's hardening flags and stripped as Debian strips: none of these, not even
  # as an info. An override that no longer matches anything is gone too.
  tags=$(grep -E 'hardening-|binary-has-unneeded-section|unstripped-binary|unused-override|mismatched-override' "$log" || true)
  [ -z "$tags" ] && pass "$package: no hardening, strip or stale override tag" ||
    fail "$package: $tags"
done

echo "-- hardening of the binaries"
for program in tessaro tessaro-cli tessaro-sim; do
  binary=$root/usr/bin/$program
  header=$(readelf -hdlW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  sections=$(readelf -SW "$binary")
  grep -q 'DYN (Position-Independent Executable' <<<"$header" && pass "$program is PIE" ||
    fail "$program is not PIE"
  grep -q 'GNU_RELRO' <<<"$header" && grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$header" &&
    pass "$program has full RELRO" || fail "$program lacks RELRO or immediate binding"
  grep -q '__stack_chk_fail' <<<"$symbols" && pass "$program has the stack protector" ||
    fail "$program has no stack protector"
  grep -qE '__[a-z]+_chk(@|$)' <<<"$symbols" && pass "$program calls fortified functions" ||
    fail "$program calls no fortified function"
  grep -qE '\] \.(comment|symtab) ' <<<"$sections" && fail "$program keeps .comment or .symtab" ||
    pass "$program is stripped of symbols and .comment"
done

echo "-- desktop entry and metainfo"
desktop=("$root"/usr/share/applications/*.desktop)
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
desktop-file-validate "${desktop[@]}" && pass "desktop-file-validate" || fail "desktop-file-validate"
appstreamcli validate --no-net "${metainfo[@]}" && pass "appstreamcli validate" ||
  fail "appstreamcli validate"
# The tree as installed: the metainfo's launchable desktop entry and its icon must be there too.
appstreamcli validate-tree --no-net "$work/alone/tessaro" && pass "appstreamcli validate-tree" ||
  fail "appstreamcli validate-tree"
icon=$(sed -n 's/^Icon=//p' "${desktop[0]}")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && pass "icon $icon.svg" ||
  fail "no icon $icon.svg for the desktop entry"
# The class the running window really has, read from the X server, as docks match it.
wm_class_want=$(sed -n 's/^StartupWMClass=//p' "${desktop[0]}")
wm_class=$(HOME=$work/home-x XDG_CONFIG_HOME=$work/home-x/config xvfb-run -a \
  -s "-screen 0 1280x1024x24" bash -c '
    "$1" --simulate >/dev/null 2>&1 & pid=$!
    for _ in $(seq 100); do
      sleep 0.2
      for w in $(xwininfo -root -children | grep -oE "^ +0x[0-9a-f]+"); do
        class=$(xprop -id "$w" WM_CLASS 2>/dev/null | sed -n "s/.*= \".*\", \"\(.*\)\"$/\1/p")
        if [ -n "$class" ]; then echo "$class"; kill "$pid"; wait "$pid"; exit 0; fi
      done
    done
    kill "$pid"; wait "$pid"' _ "$root/usr/bin/tessaro" 2>/dev/null || true)
[ -n "$wm_class_want" ] && [ "$wm_class" = "$wm_class_want" ] &&
  pass "StartupWMClass=$wm_class_want is the window's WM_CLASS" ||
  fail "StartupWMClass is '$wm_class_want', the window's WM_CLASS class is '$wm_class'"

echo "-- programs from the unpacked packages"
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
for program in tessaro tessaro-cli tessaro-sim; do
  # Without a display: the version needs none.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version 2>&1) &&
    [ "$out" = "$program $upstream" ] && pass "$program --version: $out" ||
    fail "$program --version says '$out', the package is $upstream"
done
# The module as Debian's python3 imports it from the unpacked package, on the simulated board.
out=$(cd "$work" && PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import tessaro
with tessaro.open("sim") as board:
    frame = board.next_frame(timeout=10)
    import importlib.metadata
    print(tessaro.__version__, importlib.metadata.version("tessaro"), frame.width, frame.height)' 2>&1) &&
  [ "$out" = "$upstream $upstream 1280 720" ] && pass "python3 imports the module and reads a frame: $out" ||
  fail "the packaged module: '$out'"
# The element as GStreamer finds it in the installed plugin folder (its own registry, so that
# no other plugin cache is used or touched), and a pipeline of it on the simulated board.
gst_env=(env GST_REGISTRY="$work/gst-registry.bin" GST_PLUGIN_PATH=
  GST_PLUGIN_SYSTEM_PATH="$root${plugin%/*}:/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gstreamer-1.0")
out=$("${gst_env[@]}" gst-inspect-1.0 tessarosrc 2>&1) &&
  [[ $out == *"Long-name"*"Tessaro camera board source"* ]] && [[ $out == *"interface"* ]] &&
  [[ $out == *"Version"*"$upstream"* ]] && pass "gst-inspect-1.0 finds tessarosrc $upstream" ||
  fail "gst-inspect-1.0 tessarosrc: $(head -n3 <<<"$out")"
out=$("${gst_env[@]}" gst-inspect-1.0 tessaroaudiosrc 2>&1) &&
  [[ $out == *"Long-name"*"Tessaro camera board audio source"* ]] && [[ $out == *"S16LE"* ]] &&
  pass "gst-inspect-1.0 finds tessaroaudiosrc" ||
  fail "gst-inspect-1.0 tessaroaudiosrc: $(head -n3 <<<"$out")"
out=$("${gst_env[@]}" gst-launch-1.0 -q tessarosrc interface=sim num-buffers=5 ! fakesink 2>&1) &&
  pass "gst-launch-1.0 tessarosrc interface=sim num-buffers=5 ends" || fail "gst-launch-1.0: $out"
cli=$root/usr/bin/tessaro-cli
help_text=$("$cli" --help)
# The subcommands are the "  NAME ..." lines after "subcommands:".
usage_lines=$(sed -n '/^subcommands:/,/^exit status/p' <<<"$help_text" | grep -E '^  [a-z]')
subcommands=$(awk '$1 != "help" {print $1}' <<<"$usage_lines" | sort)
[ "$(wc -l <<<"$subcommands")" -ge 10 ] && pass "--help lists $(echo $subcommands)" ||
  fail "--help lists only [$(echo $subcommands)]"
for sub in $subcommands; do
  own=$("$cli" "$sub" --help) && same=$("$cli" help "$sub") && [ "$own" = "$same" ] &&
    [[ $own == "usage: tessaro-cli $sub"* ]] && [ "${#own}" -lt $((${#help_text} / 2)) ] &&
    pass "tessaro-cli $sub --help and help $sub print its usage" ||
    fail "tessaro-cli $sub --help / help $sub: [$(head -n1 <<<"$own")]"
done
out=$("$cli" wacth -i sim 2>&1) && status=0 || status=$?
[ "$status" -eq 2 ] && [[ $out == *"did you mean 'watch'"* ]] && pass "wacth suggests watch" ||
  fail "wacth: exit $status, '$out'"
out=$("$cli" watch -isim --secnds 1 2>&1) && status=0 || status=$?
[ "$status" -eq 2 ] && [[ $out == *"did you mean '--seconds'"* ]] &&
  pass "--secnds suggests --seconds" || fail "--secnds: exit $status, '$out'"
for interface in -isim -i=sim; do
  "$cli" watch "$interface" --seconds 1 --json >"$work/watch.json" 2>&1 &&
    grep -q '"frames":' "$work/watch.json" && pass "watch $interface" ||
    fail "watch $interface: $(cat "$work/watch.json")"
done

echo "-- man pages"
# The tagged items (.TP) of a page, as text: the line after each .TP, without its macro and
# font changes.
man_tags() {
  zcat "$1" | awk 'tag {print; tag = 0} /^\.TP/ {tag = 1}' |
    sed -E 's/^\.[A-Z]+ //; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g'
}
declare -A page_of=(
  [tessaro]=man1/tessaro.1.gz [tessaro-cli]=man1/tessaro-cli.1.gz
  [tessaro-sim]=man1/tessaro-sim.1.gz [tessaro-dissector]=man7/tessaro-dissector.7.gz
)
for name in tessaro tessaro-cli tessaro-sim tessaro-dissector; do
  page=$root/usr/share/man/${page_of[$name]}
  if [ ! -f "$page" ]; then
    fail "no man page $name"
    continue
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "$name: man --warnings is quiet" || fail "$name: $warnings"
  what=$(lexgrog "$page" 2>&1) && [[ $what == *"\"$name - "* ]] && pass "$name: lexgrog: $what" ||
    fail "$name: lexgrog cannot read its NAME: $what"
  text=$(zcat "$page")
  sections=(NAME SYNOPSIS DESCRIPTION "SEE ALSO")
  [ "$name" != tessaro-dissector ] && sections+=(OPTIONS "EXIT STATUS")
  [ "$name" = tessaro ] || [ "$name" = tessaro-cli ] && sections+=(FILES)
  for section in "${sections[@]}"; do
    grep -qE "^\.SH \"?$section\"?$" <<<"$text" && pass "$name has $section" ||
      fail "$name has no $section section"
  done
  see_also=$(sed -n '/^\.SH "\{0,1\}SEE ALSO/,$p' <<<"$text" | sed 's/\\-/-/g')
  for ref in "tshark (1)" "tessaro-dissector (7)"; do
    [ "$name" = tessaro-dissector ] && [ "$ref" = "tessaro-dissector (7)" ] && continue
    grep -qF ".BR ${ref%% *} ${ref#* }" <<<"$see_also" && pass "$name refers to ${ref/ /}" ||
      fail "$name: SEE ALSO lacks ${ref/ /}"
  done
  [[ $text != *"$source_dir"* && $text != *"$build"* ]] && ! grep -qE '@[A-Z_]+@' <<<"$text" &&
    pass "$name names no build path and no unset variable" ||
    fail "$name names the build tree or an unset variable"
  grep -qE "^\.TH ${name^^} [0-9] [0-9-]+ \"Tessaro $upstream\"" <<<"${text//\\-/-}" &&
    pass "$name is titled for Tessaro $upstream" ||
    fail "$name: its title does not name Tessaro $upstream"
done
for program in tessaro tessaro-cli tessaro-sim; do
  page_text=$(zcat "$root/usr/share/man/${page_of[$program]}")
  [[ ${page_text//\\-/-} == *"setcap cap_net_raw"* ]] && pass "$program.1 explains setcap" ||
    fail "$program.1 does not explain setcap"
done
# One tagged item for every subcommand and every option the programs' help names.
cli_tags=$(man_tags "$root/usr/share/man/${page_of[tessaro-cli]}")
for sub in $subcommands help; do
  grep -qE "^$sub( |$)" <<<"$cli_tags" && pass "tessaro-cli.1 has an item for $sub" ||
    fail "tessaro-cli.1 has no tagged item for $sub"
done
# The options on the usage lines of the program and of its subcommands.
cli_options=$({ grep -E '^(usage:|       tessaro-cli)' <<<"$help_text"; echo "$usage_lines"; } |
  grep -oE -- '(^| |\[|\|)--?[a-z][a-z-]*' | tr -d ' [|' | sort -u)
for option in $cli_options; do
  grep -qE -- "(^|[ ,])$option( |,|$)" <<<"$cli_tags" && pass "tessaro-cli.1 has an item for $option" ||
    fail "tessaro-cli.1 has no tagged item for $option"
done
page_text=$(zcat "$root/usr/share/man/${page_of[tessaro-cli]}")
# Every key a subcommand's --json prints has its item in that subcommand's JSON subsection, and
# the subsection names no key it does not print. $1: the subsection, $2: the keys printed.
check_json_section() {
  local section=$1 keys=$2 tags
  grep -qx "\.SS \"$section\"" <<<"$page_text" &&
    pass "tessaro-cli.1 has its $section subsection" || fail "tessaro-cli.1 lacks $section"
  tags=$(sed -n "/^\.SS \"$section\"/,/^\.S[HS]/p" <<<"$page_text" |
    awk 'tag {print; tag = 0} /^\.TP/ {tag = 1}' | sed -E 's/^\.[A-Z]+ //; s/"//g; s/ *, */\n/g' |
    tr -d ' ' | sort -u)
  [ -n "$keys" ] || fail "$section: the program printed no object"
  [ "$tags" = "$keys" ] && pass "tessaro-cli.1 $section names the keys printed" ||
    fail "tessaro-cli.1 $section names [$(echo $tags)], the program prints [$(echo $keys)]"
}
json_keys() {  # the keys of the first object on stdin in which every key named is set
  /usr/bin/python3 -c '
import json, sys
for line in sys.stdin:
    o = json.loads(line)
    if all(o.get(k) is not None for k in sys.argv[1:]):
        print("\n".join(sorted(o)))
        break' "$@"
}
check_json_section "JSON OUTPUT" \
  "$("$root/usr/bin/tessaro-cli" watch -i sim --seconds 1 --json 2>/dev/null | json_keys)"
check_json_section "MEASURE JSON OUTPUT" \
  "$("$root/usr/bin/tessaro-cli" measure -i sim --seconds 2 --json 2>/dev/null | json_keys frame)"
for program in tessaro tessaro-sim; do
  tags=$(man_tags "$root/usr/share/man/${page_of[$program]}")
  options=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help 2>/dev/null |
    grep -oE -- '^ +(-[a-z], )?--?[a-z0-9][a-z0-9-]*( \| --?[a-z0-9-]+)*' |
    grep -oE -- '--?[a-z0-9][a-z0-9-]*' | sort -u)
  [ -n "$options" ] || fail "$program --help shows no options"
  for option in $options; do
    grep -qE -- "(^|[ ,])$option( |,|$)" <<<"$tags" && pass "$program.1 has an item for $option" ||
      fail "$program.1 has no tagged item for $option"
  done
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
same_words "subcommands" \
  "$(complete_words tessaro-cli '' | grep -v -e '^--help$' -e '^--version$' -e '^help$')" \
  "$subcommands"
same_words "help's subcommands" "$(complete_words tessaro-cli help '')" "$subcommands"
for sub in $subcommands; do
  line=$("$cli" "$sub" --help | head -n1)
  options=$(grep -oE -- '(^| |\[)-(-[a-z][a-z-]*|[a-z])' <<<"$line" | tr -d ' [' | sort || true)
  same_words "$sub options" "$(complete_words tessaro-cli "$sub" - | grep -v '^--help$')" \
    "$options"
done
models=$(grep -oE -- '--model [a-z0-9|]+' <<<"$usage_lines" | cut -d' ' -f2 | tr '|' '\n' | sort)
same_words "--model values" "$(complete_words tessaro-cli load-table --model '')" "$models"
moves=$("$cli" help ptz | tr '\n' ' ' | sed 's/.*MOVE: \([^.]*\)\..*/\1/; s/([^)]*)//g' |
  tr -d ' ' | tr ',' '\n' | sort)
same_words "ptz moves" "$(complete_words tessaro-cli ptz -i sim '')" "$moves"
# The list of settings is in the program's answer to an unknown one.
settings_error=$("$cli" set -i sim --type 5 nosuch 1 2>&1 || true)
settings=$(sed -n 's/.*unknown setting[^(]*(\([^)]*\)).*/\1/p' <<<"$settings_error" | tr -d ' ' |
  tr ',' '\n' | sort)
same_words "set names" "$(complete_words tessaro-cli set -i sim --type 5 '')" "$settings"
interfaces=$(complete_words tessaro-cli watch -i '')
grep -qx sim <<<"$interfaces" && grep -qx file: <<<"$interfaces" &&
  pass "completion: -i offers sim, file: and the adapters" ||
  fail "completion: -i offers [$(echo $interfaces)]"
same_words "-iNAME" "$(complete_words tessaro-cli watch -isi)" "-isim"
mkdir -p "$work/captures" && touch "$work/captures/stream.pcap"
same_words "file: paths split at the colon" \
  "$(complete_words tessaro-cli watch -i file : "$work/captures/st")" "$work/captures/stream.pcap"
same_words "file: paths as one word" \
  "$(complete_words tessaro-cli watch -i "file:$work/captures/st")" "file:$work/captures/stream.pcap"
same_words "record's file after file: input" \
  "$(complete_words tessaro-cli record -i file : x --seconds 1 "$work/captures/st")" \
  "$work/captures/stream.pcap"

echo "-- Wireshark plugin"
lua_files=$(cd "$work/alone/tessaro-tools" && find . -name tessaro.lua | sed 's|^\.||')
global_lua=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
if [ "$(wc -w <<<"$lua_files")" -ne 1 ]; then
  fail "expected one tessaro.lua in tessaro-tools, found [$lua_files]"
elif [[ $lua_files != "$global_lua"/* ]]; then
  fail "tessaro.lua is at $lua_files, outside Wireshark's Lua plugin folder $global_lua"
else
  pass "tessaro.lua under $global_lua"
  # The same folder below the personal plugin folder of an empty home: Wireshark must load it.
  home=$work/home
  personal_lua=$(HOME=$home tshark -G folders 2>/dev/null | sed -n 's/^Personal Lua Plugins:[[:space:]]*//p')
  mkdir -p "$personal_lua/$(dirname "${lua_files#"$global_lua"/}")"
  cp "$root$lua_files" "$personal_lua/${lua_files#"$global_lua"/}"
  fields=$(HOME=$home tshark -G fields 2>/dev/null)
  grep -qP '\ttessaro\.captured_partially\t' <<<"$fields" &&
    pass "tshark loads the dissector from that folder" ||
    fail "tshark does not load the dissector from ${lua_files#"$global_lua"/}"
  # The field reference installed beside it names every field tshark has for it.
  reference=$(zcat "$root/usr/share/man/${page_of[tessaro-dissector]}" | sed 's/\\-/-/g')
  missing=$(grep -oP '\ttessaro(\.[a-z0-9_]+)*(?=\t)' <<<"$fields" | tr -d '\t' |
    while read -r name; do grep -qE "(^|[ ,])$name( |,|$)" <<<"$reference" || echo "$name"; done)
  [ -z "$missing" ] && pass "tessaro-dissector(7) lists every field of the dissector" ||
    fail "tessaro-dissector(7) lacks: $(echo $missing)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "All package checks passed."
