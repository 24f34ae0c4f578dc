#!/usr/bin/env bash
# Builds the Debian packages from the build folder, unpacks them into one temporary
# root and checks them there as a user would meet them: the split into the command
# line's package (no Qt) and the wizard's, what each depends on and recommends, the
# demo images apart from the image folders, the man pages, the hardened programs;
# the programs start from the unpacked files with their own libraries, the launcher
# makes the user's work folder without ever overwriting it and shows in a window
# why it cannot start, bash completes options and port names, the desktop entry is
# valid, and lintian --pedantic finds nothing.
#
# usage: package_test.sh CPACK BUILD/CPackConfig.cmake VERSION SOURCE_DIR
set -uo pipefail

cpack=$1
config=$2
version=$3
source_dir=$4

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  "$@" || fail "$what"
}

# --- build and unpack --------------------------------------------------------------
if ! "$cpack" -G DEB --config "$config" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
cli_deb=$tmp/out/quillon-upgrade_${version}_amd64.deb
wizard_deb=$tmp/out/quillon-upgrade-wizard_${version}_amd64.deb
made=$(cd "$tmp/out" && ls ./*.deb | sort | tr '\n' ' ')
[ "$made" = "./quillon-upgrade-wizard_${version}_amd64.deb ./quillon-upgrade_${version}_amd64.deb " ] ||
  { echo "FAIL: cpack made: $made"; exit 1; }
root=$tmp/root
for deb in "$cli_deb" "$wizard_deb"; do
  dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }
  echo "--- dpkg-deb -c $(basename "$deb")"
  dpkg-deb -c "$deb" | tee "$deb.contents"
  echo "--- control"
  dpkg-deb -f "$deb" | tee "$deb.control"
done

# --- contents and control files ----------------------------------------------------
# in_package DEB PATH...: each path is a file of that package.
in_package() {
  local deb=$1 path
  shift
  for path in "$@"; do
    grep -q " \./$path\( \|$\)" "$deb.contents" || fail "$(basename "$deb") has no /$path"
  done
}
in_package "$cli_deb" usr/bin/quillon-upgrade usr/bin/quillon-sim-pty \
  usr/lib/quillon-upgrade/libComkit.so usr/lib/quillon-upgrade/libquillon_platform.so \
  usr/share/quillon-upgrade/Upgrade.reg usr/share/quillon-upgrade/PATCH.TXT \
  usr/share/quillon-upgrade/Demo/QVF-demo.mbl usr/share/quillon-upgrade/Demo/QVT-demo.mbl \
  usr/share/man/man1/quillon-upgrade.1.gz usr/share/man/man1/quillon-sim-pty.1.gz \
  usr/share/bash-completion/completions/quillon-upgrade \
  usr/share/doc/quillon-upgrade/copyright usr/share/doc/quillon-upgrade/changelog.gz \
  usr/share/doc/quillon-upgrade/cli.md usr/share/doc/quillon-upgrade/ports.md
in_package "$wizard_deb" usr/bin/quillon-upgrade-wizard usr/libexec/quillon-upgrade/Upgrade \
  usr/share/applications/quillon-upgrade-wizard.desktop \
  usr/share/icons/hicolor/16x16/apps/quillon-upgrade-wizard.png \
  usr/share/icons/hicolor/32x32/apps/quillon-upgrade-wizard.png \
  usr/share/icons/hicolor/48x48/apps/quillon-upgrade-wizard.png \
  usr/share/icons/hicolor/scalable/apps/quillon-upgrade-wizard.svg \
  usr/share/man/man1/quillon-upgrade-wizard.1.gz \
  usr/share/doc/quillon-upgrade-wizard/copyright usr/share/doc/quillon-upgrade-wizard/changelog.gz \
  usr/share/doc/quillon-upgrade-wizard/dialog.md
# The wizard and all of Qt only in the wizard's package; the ANSI program is for old
# Windows systems and in neither.
grep -q 'Upgrade$\|libexec\|applications\|icons' "$cli_deb.contents" &&
  fail "the command line's package holds a part of the wizard"
grep -q 'AnsiUpgrade' "$cli_deb.contents" "$wizard_deb.contents" && fail "a package holds AnsiUpgrade"
# Nothing of the programs' own in the system's library folder (it would need
# ldconfig and a versioned name).
find "$root/usr/lib" -maxdepth 1 -name '*.so*' | grep -q . && fail "a library sits in /usr/lib itself"
# A demo image in an image folder is offered by the Open dialog and taken by
# --port all: in a real interface it would replace the firmware.
images=$(find "$root/usr/share/quillon-upgrade/Image" -type f -iname '*.mbl')
[ -z "$images" ] || fail "an image lies in an image folder of the sample work folder: $images"
for folder in Image Image/Forte Image/Tenor; do
  [ -d "$root/usr/share/quillon-upgrade/$folder" ] || fail "the sample work folder has no $folder/"
done

field() { sed -n "s/^$2: //p" "$1.control"; }
# has_alternative LIST ITEM: ITEM is one of LIST's comma-separated entries.
has_entry() {
  local entry
  while IFS= read -r entry; do
    entry=${entry# }
    [ "$entry" = "$2" ] && return 0
  done < <(tr ',' '\n' <<<"$1")
  return 1
}
for deb in "$cli_deb" "$wizard_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version '$(field "$deb" Version)'"
  grep -q dialout "$deb.control" || fail "$(basename "$deb"): the description does not name the dialout group"
done
cli_depends=$(field "$cli_deb" Depends)
wizard_depends=$(field "$wizard_deb" Depends)
wizard_recommends=$(field "$wizard_deb" Recommends)
for dep in libc6 libstdc++6; do
  [[ $cli_depends == *"$dep "* ]] || fail "quillon-upgrade's Depends lacks $dep (shlibdeps): $cli_depends"
done
[[ $cli_depends == *qt6* || $cli_depends == *Qt6* ]] && fail "quillon-upgrade depends on Qt: $cli_depends"
[[ $wizard_depends == *"libqt6widgets6 "* ]] || fail "the wizard's Depends lacks libqt6widgets6: $wizard_depends"
has_entry "$wizard_depends" "quillon-upgrade (= $version)" ||
  fail "the wizard does not depend on quillon-upgrade of its version: $wizard_depends"
has_entry "$wizard_recommends" "qt6-translations-l10n" ||
  fail "the wizard does not recommend Qt's translations: $wizard_recommends"
cjk=$(tr ',' '\n' <<<"$wizard_recommends" | grep 'fonts-noto-cjk')
[[ $cjk == *"|"* ]] || fail "the wizard does not recommend fonts-noto-cjk or another CJK font: $wizard_recommends"

# The changelog's newest entry must be this version, or the package lies about it.
for package in quillon-upgrade quillon-upgrade-wizard; do
  changelog_version=$(zcat "$root/usr/share/doc/$package/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
  [ "$changelog_version" = "$version" ] || fail "$package: changelog's newest entry is $changelog_version, not $version"
done

# --- man pages ---------------------------------------------------------------------
for page in quillon-upgrade quillon-sim-pty quillon-upgrade-wizard; do
  man=$(zcat "$root/usr/share/man/man1/$page.1.gz")
  sections=(NAME SYNOPSIS DESCRIPTION "SEE ALSO")
  [ "$page" = quillon-upgrade-wizard ] || sections+=(OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES)
  for section in "${sections[@]}"; do
    grep -q "^\.SH \"\?$section\"\?\$" <<<"$man" || fail "the man page of $page has no $section"
  done
  # What a page points at is installed.
  while IFS= read -r doc; do
    [ -e "$root$doc" ] || fail "the man page of $page names $doc, which no package installs"
  done < <(grep -o '/usr/share/doc/[^ ,]*' <<<"$man" | sort -u)
  # groff's own warnings: a mistyped request or font shows up here.
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns on the man page of $page: $warnings"
done
man=$(zcat "$root/usr/share/man/man1/quillon-upgrade.1.gz")
text=$(groff -man -Tascii -P-cbu <<<"$man" 2>/dev/null)
for option in --port -p --image -i --recovery --serial --placeholder-serial --no-verify \
  --work-dir --json --log --quiet -q --verbose -v --list-ports --interrupted --version -V --help -h; do
  grep -q -- "^ *$option\b\|, $option\b" <<<"$text" || fail "the man page of quillon-upgrade does not describe $option"
done
# Every exit status of the program, and none it does not have.
statuses=$(sed -n 's/^ *kExit[A-Za-z]* = \([0-9]*\),.*/\1/p' "$source_dir/cli/exit_status.h" | sort -n | tr '\n' ' ')
documented=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' <<<"$man" | sed -n '/^\.TP/{n;s/^\.B \([0-9]*\)$/\1/p}' | sort -n | tr '\n' ' ')
[ -n "$statuses" ] && [ "$statuses" = "$documented" ] ||
  fail "quillon-upgrade's exit statuses are '$statuses', its man page documents '$documented'"

# --- hardening -----------------------------------------------------------------------
for program in usr/bin/quillon-upgrade usr/bin/quillon-sim-pty usr/libexec/quillon-upgrade/Upgrade \
  usr/lib/quillon-upgrade/libComkit.so usr/lib/quillon-upgrade/libquillon_platform.so; do
  # (Read whole first: grep -q ending early would fail the pipe.)
  dynamic=$(readelf -d "$root/$program")
  grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program is not linked with bind now"
  segments=$(readelf -lW "$root/$program")
  grep -q GNU_RELRO <<<"$segments" || fail "$program has no read-only relocations"
done
for program in usr/bin/quillon-upgrade usr/bin/quillon-sim-pty usr/libexec/quillon-upgrade/Upgrade; do
  header=$(readelf -h "$root/$program")
  grep -q 'DYN (' <<<"$header" || fail "$program is not position-independent"
  symbols=$(readelf --dyn-syms -W "$root/$program")
  grep -q '__[a-z]*_chk@' <<<"$symbols" ||
    fail "$program calls no fortified function (built without _FORTIFY_SOURCE)"
done

# --- the programs run from the unpacked files --------------------------------------
# A user's environment with nothing of the build: an empty sysfs and a port map with
# one simulated interface, so the port list is known.
home=$tmp/home
mkdir -p "$home" "$tmp/sys"
printf 'COM7 = sim:forte\n' >"$tmp/ports"
run() {
  env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" \
    QUILLON_SYSFS_ROOT="$tmp/sys" QUILLON_PORT_MAP="$tmp/ports" "$@"
}

for program in usr/bin/quillon-upgrade usr/bin/quillon-sim-pty usr/libexec/quillon-upgrade/Upgrade; do
  libs=$(run ldd "$root/$program")
  grep -q 'not found' <<<"$libs" && fail "$program misses a library: $libs"
  for lib in libComkit.so libquillon_platform.so; do
    # quillon-sim-pty has no serial library; the other two need both.
    [ "$program" = usr/bin/quillon-sim-pty ] && ! grep -q "$lib" <<<"$libs" && continue
    found=$(sed -n "s/^[[:space:]]*$lib => \([^ ]*\) .*/\1/p" <<<"$libs")
    [ -n "$found" ] && [ "$(readlink -f "$found")" = "$root/usr/lib/quillon-upgrade/$lib" ] ||
      fail "$program takes $lib from elsewhere than the package: '$found'"
  done
done

out=$(run quillon-upgrade --version 2>&1)
status=$?
[ $status -eq 0 ] && [ "$out" = "quillon-upgrade $version" ] ||
  fail "quillon-upgrade --version: status $status, printed '$out'"
out=$(run quillon-upgrade --list-ports 2>&1)
status=$?
[ $status -eq 0 ] && [[ $out == COM7$'\t'sim:forte* ]] ||
  fail "quillon-upgrade --list-ports: status $status, printed '$out'"

# --- the launcher ------------------------------------------------------------------
# A stand-in wizard that records where it was started and with what, in place of the
# real one (a window cannot be waited on).
fake_log=$tmp/wizard.log
cat >"$root/usr/libexec/quillon-upgrade/Upgrade" <<EOF
#!/bin/sh
echo "\$(pwd) \$*" >> "$fake_log"
EOF
chmod 755 "$root/usr/libexec/quillon-upgrade/Upgrade"

data=$tmp/data
work=$data/quillon-upgrade
check "launcher, first start" run XDG_DATA_HOME="$data" quillon-upgrade-wizard --an-argument
check "the first start copies the sample folder" diff -r "$root/usr/share/quillon-upgrade" "$work"
[ "$(tail -n 1 "$fake_log" 2>/dev/null)" = "$work --an-argument" ] ||
  fail "the wizard was not started in $work with the arguments: '$(tail -n 1 "$fake_log" 2>/dev/null)'"
[ -w "$work/PATCH.TXT" ] || fail "the user's copy is not writable by the user"
staging=("$data"/.quillon-upgrade.*)
[ -e "${staging[0]}" ] && fail "the first start left its staging folder ${staging[0]}"

# What the user changed or removed stays so on the next start.
echo "the user's own patch" >"$work/PATCH.TXT"
rm "$work/Demo/QVF-demo.mbl"
check "launcher, second start" run XDG_DATA_HOME="$data" quillon-upgrade-wizard
[ "$(cat "$work/PATCH.TXT")" = "the user's own patch" ] || fail "the second start overwrote a user's file"
[ -e "$work/Demo/QVF-demo.mbl" ] && fail "the second start brought back a file the user removed"

# Without XDG_DATA_HOME, or with a relative one (invalid), the folder is in ~/.local/share.
check "launcher, relative XDG_DATA_HOME" run XDG_DATA_HOME=relative quillon-upgrade-wizard
[ -f "$home/.local/share/quillon-upgrade/Upgrade.reg" ] || fail "no work folder in ~/.local/share"
[ -e "$tmp/relative" ] && fail "a relative XDG_DATA_HOME was used"

# Started from the menu (no terminal), what stops the start is shown in a window:
# a stand-in zenity records what it was asked to show.
mkdir -p "$tmp/dialogs"
cat >"$tmp/dialogs/zenity" <<EOF
#!/bin/sh
printf '%s\\n' "\$@" > "$tmp/zenity.log"
EOF
chmod 755 "$tmp/dialogs/zenity"
blocked=$tmp/blocked
touch "$blocked"  # a file where the data folder would be: the work folder cannot be made
env -i PATH="$tmp/dialogs:$root/usr/bin:/usr/bin:/bin" HOME="$home" DISPLAY=:99 \
  XDG_DATA_HOME="$blocked/data" quillon-upgrade-wizard </dev/null >"$tmp/launcher.out" 2>&1
status=$?
[ $status -ne 0 ] || fail "the launcher started the wizard without a work folder"
grep -q "cannot make the folder $blocked/data" "$tmp/launcher.out" ||
  fail "the launcher's error is not on standard error: $(cat "$tmp/launcher.out")"
grep -q -- "--error" "$tmp/zenity.log" 2>/dev/null && grep -q "cannot make the folder $blocked/data" "$tmp/zenity.log" ||
  fail "the launcher's error was not shown in a window: $(cat "$tmp/zenity.log" 2>/dev/null)"

# --- bash completion -----------------------------------------------------------------
# complete WORDS...: what bash offers for the last word.
complete_words() {
  run bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _quillon_upgrade quillon-upgrade
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/quillon-upgrade" "$@"
}
# Each case: the words before the cursor | the word being completed | what is offered.
while IFS='|' read -r words current expected; do
  # shellcheck disable=SC2086
  got=$(complete_words $words "$current" | tr '\n' ' ')
  [ "$got" = "$expected" ] || fail "completion of '$words $current': '$got', expected '$expected'"
done <<'CASES'
quillon-upgrade|--li|--list-ports 
quillon-upgrade --port||COM7 all 
quillon-upgrade --port|COM|COM7 
quillon-upgrade --port|COM3,C|COM3,COM7 
quillon-upgrade --port|COM3,|COM3,COM7 
CASES

# --- desktop entry and lintian -----------------------------------------------------
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/quillon-upgrade-wizard.desktop"
else
  echo "desktop-file-validate is not installed: the desktop entry is not validated"
fi

if command -v lintian >/dev/null; then
  echo "--- lintian"
  lintian --pedantic "$cli_deb" "$wizard_deb" 2>&1 | tee "$tmp/lintian"
  grep -q '^[EWP]: ' "$tmp/lintian" && fail "lintian --pedantic reports errors, warnings or pedantic tags"
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
