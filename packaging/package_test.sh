#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a temporary root
# and checks it there as a user would meet it: the programs start from the unpacked
# files with their own libraries, the launcher makes the user's work folder without
# ever overwriting it, bash completes options and port names, the desktop entry is
# valid, and lintian finds no error.
#
# usage: package_test.sh CPACK BUILD/CPackConfig.cmake VERSION
set -uo pipefail

cpack=$1
config=$2
version=$3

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
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}
root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
echo "--- dpkg-deb -c"
dpkg-deb -c "$deb"
echo "--- control"
dpkg-deb -f "$deb" | tee "$tmp/control"

# --- contents and control file -----------------------------------------------------
for path in usr/bin/quillon-upgrade usr/bin/quillon-upgrade-wizard usr/bin/quillon-sim-pty \
  usr/lib/quillon-upgrade/Upgrade usr/lib/quillon-upgrade/AnsiUpgrade \
  usr/lib/quillon-upgrade/libComkit.so usr/lib/quillon-upgrade/libquillon_platform.so \
  usr/share/quillon-upgrade/Upgrade.reg usr/share/quillon-upgrade/PATCH.TXT \
  usr/share/quillon-upgrade/Image/Forte/QVF-demo.mbl \
  usr/share/applications/quillon-upgrade-wizard.desktop \
  usr/share/icons/hicolor/16x16/apps/quillon-upgrade-wizard.png \
  usr/share/icons/hicolor/32x32/apps/quillon-upgrade-wizard.png \
  usr/share/icons/hicolor/48x48/apps/quillon-upgrade-wizard.png \
  usr/share/man/man1/quillon-upgrade.1.gz usr/share/man/man1/quillon-upgrade-wizard.1.gz \
  usr/share/bash-completion/completions/quillon-upgrade \
  usr/share/doc/quillon-upgrade/copyright usr/share/doc/quillon-upgrade/changelog.gz; do
  [ -f "$root/$path" ] || fail "the package has no /$path"
done
# Nothing of the programs' own in the system's library folder (it would need
# ldconfig and a versioned name).
find "$root/usr/lib" -maxdepth 1 -name '*.so*' | grep -q . && fail "a library sits in /usr/lib itself"

field() { sed -n "s/^$1: //p" "$tmp/control"; }
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)', expected '$version'"
depends=$(field Depends)
for dep in libc6 libstdc++6 libqt6widgets6; do
  [[ $depends == *"$dep "* || $depends == *"$dep," || $depends == *"$dep" ]] ||
    fail "Depends lacks $dep (shlibdeps): $depends"
done
grep -q dialout "$tmp/control" || fail "the description does not name the dialout group"
# The changelog's newest entry must be this version, or the package lies about it.
changelog_version=$(zcat "$root/usr/share/doc/quillon-upgrade/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "changelog's newest entry is $changelog_version, not $version"
zcat "$root/usr/share/man/man1/quillon-upgrade.1.gz" | grep -q 'list\\-ports' ||
  fail "the man page of quillon-upgrade lacks its options"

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

for program in usr/bin/quillon-upgrade usr/lib/quillon-upgrade/Upgrade; do
  libs=$(run ldd "$root/$program")
  grep -q 'not found' <<<"$libs" && fail "$program misses a library: $libs"
  for lib in libComkit.so libquillon_platform.so; do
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
cat >"$root/usr/lib/quillon-upgrade/Upgrade" <<EOF
#!/bin/sh
echo "\$(pwd) \$*" >> "$fake_log"
EOF
chmod 755 "$root/usr/lib/quillon-upgrade/Upgrade"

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
rm "$work/Image/Forte/QVF-demo.mbl"
check "launcher, second start" run XDG_DATA_HOME="$data" quillon-upgrade-wizard
[ "$(cat "$work/PATCH.TXT")" = "the user's own patch" ] || fail "the second start overwrote a user's file"
[ -e "$work/Image/Forte/QVF-demo.mbl" ] && fail "the second start brought back a file the user removed"

# Without XDG_DATA_HOME, or with a relative one (invalid), the folder is in ~/.local/share.
check "launcher, relative XDG_DATA_HOME" run XDG_DATA_HOME=relative quillon-upgrade-wizard
[ -f "$home/.local/share/quillon-upgrade/Upgrade.reg" ] || fail "no work folder in ~/.local/share"
[ -e "$tmp/relative" ] && fail "a relative XDG_DATA_HOME was used"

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
  lintian "$deb" 2>&1 | tee "$tmp/lintian"
  grep -q '^E: ' "$tmp/lintian" && fail "lintian reports errors"
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
