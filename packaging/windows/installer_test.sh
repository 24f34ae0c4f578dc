#!/usr/bin/env bash
# The Windows installer and zip, the installer run under Wine in a prefix of the
# test's own (a copy of the build's), so that its Start menu and HKEY_CURRENT_USER
# changes reach no other test:
#
#   installer_test.sh WINE_RUN CMAKE SETUP.exe PACKAGE.zip ZIP_TOP FILES.txt VERSION
#                     WINDOW_PROBE.exe WINDRES
#
# - the zip holds the files of the package's list, under its one top folder; no
#   image in an image folder, the demo images in Upgrade\Demo\;
# - quillon-upgrade.exe and the two DLLs carry a version record of this version
#   and their own name, and the program a manifest;
# - setup.exe /S installs into the default folder, and with /D= into another; each
#   holds the listed files, equal to the zip's, and uninstall.exe, nothing more;
# - the installed quillon-upgrade.exe runs, also by its name alone from another
#   folder, as the commands it prints are written: setup adds the install folder to
#   the user's PATH, after what was there, and each uninstaller takes its own off;
# - the Start-menu entry starts the Upgrade.exe installed last, in its folder: it
#   shows the texts of Upgrade.reg in that folder's Upgrade\ (made unlike the
#   sample's for this); the entry of installed programs names that folder;
# - while it runs, setup over its copy fails before it writes anything;
# - uninstall.exe /S removes its own copy's files and folders; a file the user added
#   stays with its folders; the link and the entry go with the copy that made them;
# - nothing else is written: no file outside the install folders but the link, no
#   HKEY_CURRENT_USER value outside the entry (Wine's own keys aside), and after the
#   uninstalls neither.
set -u
[ $# -eq 9 ] || {
  echo "usage: $0 WINE_RUN CMAKE SETUP.exe PACKAGE.zip ZIP_TOP FILES.txt VERSION WINDOW_PROBE.exe WINDRES" >&2
  exit 2
}
wine_run=$1 cmake=$2 setup=$3 zip=$4 zip_top=$5 list=$6 version=$7 probe=$8 windres=$9
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillonUpgradeWizard'

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-installer-test.XXXXXX") && work=$(realpath "$work") || exit 1
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No .desktop files in the real user's menu for the links made in the prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failed=0
check() {  # what, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
same() {  # what, expected, actual
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    printf 'FAIL %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
    failed=1
  fi
}
win() { timeout --kill-after=10 120 wine "$@"; }
unix_path() { realpath -m "$(winepath -u "$1" 2>/dev/null)"; }  # not through dosdevices/
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# The zip against the list.
expected=$(LC_ALL=C sort "$list")
same "the zip holds the listed files under $zip_top/" \
  "$(sed "s|^|$zip_top/|" <<<"$expected")" "$("$cmake" -E tar tf "$zip" | LC_ALL=C sort)"
mkdir "$work/zip" && (cd "$work/zip" && "$cmake" -E tar xf "$zip") || exit 1
from_zip="$work/zip/$zip_top"

# No image in the image folders: the Open dialog would offer it and --port all take
# it; the demo images are for the simulated interface and live in Upgrade\Demo\.
same "no image in the installed image folders" "" "$(grep -i '^Upgrade/Image/.*\.mbl$' <<<"$expected")"
same "the demo images are in Upgrade\\Demo\\" "$(printf 'Upgrade/Demo/QVF-demo.mbl\nUpgrade/Demo/QVT-demo.mbl')" \
  "$(grep -i '\.mbl$' <<<"$expected")"

# Version records, read back from the files as a resource script.
for file in quillon-upgrade.exe Comkit.dll libquillon_platform.dll; do
  resources=$("$windres" -i "$from_zip/$file" -O rc 2>&1)
  for value in "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
    "\"OriginalFilename\", \"$file\"" "\"CompanyName\", \"Quillon\""; do
    grep -qF "VALUE $value" <<<"$resources" || { echo "FAIL $file has no version value $value"; failed=1; }
  done
done
"$windres" -i "$from_zip/quillon-upgrade.exe" -O rc 2>/dev/null | grep -q 'RT_MANIFEST' ||
  { echo "FAIL quillon-upgrade.exe has no manifest"; failed=1; }

# A fresh prefix of our own, without the COM links other tests make in the build's.
prefix=$("$wine_run" --prefix) || exit 1
cp -a "$prefix" "$WINEPREFIX" || exit 1
rm -f "$WINEPREFIX"/dosdevices/com*

# HKEY_CURRENT_USER as sorted lines "[key]" and "[key] value", without Wine's own keys.
user_registry() {
  win reg export HKCU "$(winepath -w "$work/hkcu.reg")" /y >/dev/null &&
    iconv -f UTF-16 -t UTF-8 "$work/hkcu.reg" | tr -d '\r' |
    awk '/^\[/ { key = $0; print key; next } NF { print key " " $0 }' |
    grep -v '^\[HKEY_CURRENT_USER\\Software\\Wine\\' | LC_ALL=C sort
}
# What is in the registry now and was not before, but for the keys $1 matches (ERE).
new_in_registry() {
  user_registry >"$work/registry.now"
  LC_ALL=C comm -13 "$work/registry.before" "$work/registry.now" | grep -Ev "$1"
}
# The prefix's files (and links) made since the start, but for the registry's own
# files, the device links Wine makes and the folders named.
new_files() {
  local exclude=("$@") file skip
  find "$WINEPREFIX" -newer "$work/start" \( -type f -o -type l \) | while read -r file; do
    case "$file" in "$WINEPREFIX"/*.reg | "$WINEPREFIX"/dosdevices/*) continue ;; esac
    skip=""
    for folder in "${exclude[@]}"; do
      case "$file" in "$folder"/*) skip=1 ;; esac
    done
    [ -n "$skip" ] || echo "${file#"$WINEPREFIX"/}"
  done | LC_ALL=C sort
}
# The user's PATH as the registry holds it.
user_path() {
  win reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path *REG_EXPAND_SZ *//p'
}
install_location() {
  win reg query "$key" /v InstallLocation 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *InstallLocation *REG_SZ *//p'
}

# The installed copy in the Windows folder $1 holds the list and the uninstaller,
# each file equal to the zip's.
check_installed() {
  local folder=$1 dir place differ=""
  dir=$(unix_path "$folder")
  same "$folder holds the listed files and uninstall.exe" \
    "$(printf '%s\nuninstall.exe' "$expected" | LC_ALL=C sort)" "$(files_in "$dir")"
  while read -r place; do
    cmp -s "$dir/$place" "$from_zip/$place" || differ="$differ $place"
  done <<<"$expected"
  same "... each equal to the zip's" "" "$differ"
}

# Into the default folder, then with /D into another, which then owns the link.
local_appdata=$(win cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
default="$local_appdata\\Programs\\Quillon Upgrade Wizard"
chosen='C:\Quillon test\Quillon Upgrade Wizard'
# The user has a PATH of their own, which stays as it was, first.
own_path='C:\users\Public\tools'
win reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$own_path" /f >/dev/null || exit 1
user_registry >"$work/registry.before" || exit 1
touch "$work/start"
win "$setup" /S
check "setup /S ends with 0" [ $? -eq 0 ]
check_installed "$default"
# /D= is the last argument and is never quoted, even with spaces: its words go to
# Wine one by one, which joins them with single spaces as cmd.exe would pass them.
# shellcheck disable=SC2086
win "$setup" /S /D=$chosen
check "setup /S /D=... ends with 0" [ $? -eq 0 ]
check_installed "$chosen"
chosen_dir=$(unix_path "$chosen")

link=$(unix_path "$(win cmd /c 'echo %APPDATA%' | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Upgrade Wizard.lnk")
check "the Start-menu link is there" [ -f "$link" ]
same "the entry of installed programs names the folder installed last" "$chosen" "$(install_location)"
same "setup adds each install folder to the user's PATH, after the user's own" \
  "$own_path;$default;$chosen" "$(user_path)"
entry_key='^\[HKEY_CURRENT_USER\\(Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall[]\\]|Environment])'
same "nothing but the entry and PATH is written to the user's registry" "" "$(new_in_registry "$entry_key")"
same "no file but the link is written outside the install folders" "${link#"$WINEPREFIX"/}" \
  "$(new_files "$(unix_path "$default")" "$chosen_dir")"

(cd "$chosen_dir" && win quillon-upgrade.exe --version) >"$work/version" 2>&1
check "the installed quillon-upgrade.exe runs" [ $? -eq 0 ]
same "... and is version $version" "quillon-upgrade $version" "$(tr -d '\r' <"$work/version")"
# A new console takes PATH from the registry: the name alone runs the installed copy.
mkdir -p "$work/console" && (cd "$work/console" && win cmd /c 'quillon-upgrade --version') >"$work/version" 2>&1
same "quillon-upgrade runs by its name alone from another folder" "quillon-upgrade $version" \
  "$(tr -d '\r' <"$work/version")"

# Every language's caption in the installed Upgrade.reg (UTF-16 with its byte-order
# mark) becomes one the sample does not have.
reg_file="$chosen_dir/Upgrade/Upgrade.reg"
{
  printf '\xff\xfe'
  iconv -f UTF-16 -t UTF-8 "$reg_file" |
    sed 's/^"DialogTitle"=.*/"DialogTitle"="Installed wizard"/' | iconv -f UTF-8 -t UTF-16LE
} >"$work/reg.new" && mv "$work/reg.new" "$reg_file"
# Started from a folder with no work folder in it, in case the link has none.
mkdir "$work/elsewhere" && (cd "$work/elsewhere" && win start /unix "$link")
win "$probe" --process Upgrade.exe --timeout-ms 30000 >"$work/probe" 2>&1
check "the Start-menu entry starts Upgrade.exe" [ $? -eq 0 ]
same "... in its folder, with the texts of Upgrade\Upgrade.reg there" "caption=Installed wizard" \
  "$(tr -d '\r' <"$work/probe" | grep '^caption=')"

# While it runs, installing over its copy fails and writes nothing, not even the
# files before Upgrade.exe (AnsiUpgrade.exe, made unlike the package's for this).
echo "not replaced" >"$chosen_dir/AnsiUpgrade.exe"
# shellcheck disable=SC2086
win "$setup" /S /D=$chosen
check "setup over a running copy fails" [ $? -ne 0 ]
same "... before it replaces any file" "not replaced" "$(cat "$chosen_dir/AnsiUpgrade.exe")"
win "$probe" --process Upgrade.exe --timeout-ms 30000 --close >/dev/null 2>&1
check "the wizard's window closes" [ $? -eq 0 ]

# The uninstaller copies itself to the temporary folder and runs from there, so
# that it can delete itself: the prefix's server ends when that copy has ended.
uninstall() {
  win "$1\\uninstall.exe" /S
  timeout 120 wineserver -w
}

# The first copy goes whole; the link and the entry are the second copy's and stay.
uninstall "$default"
check "the default copy's folder is gone" [ ! -e "$(unix_path "$default")" ]
check "the other copy's link stays" [ -f "$link" ]
same "... and its entry" "$chosen" "$(install_location)"
same "... and its PATH entry; the first copy's is gone" "$own_path;$chosen" "$(user_path)"

# A file the user added stays, with the folders on its way; all else goes.
echo "the user's own image" >"$chosen_dir/Upgrade/Image/mine.mbl"
uninstall "$chosen"
same "the user's file is all that stays" "Upgrade/Image/mine.mbl" "$(files_in "$chosen_dir")"
same "... with no empty folder left" "$(printf '.\n./Upgrade\n./Upgrade/Image')" \
  "$(cd "$chosen_dir" && find . -type d | LC_ALL=C sort)"
check "the link is gone with its copy" [ ! -e "$link" ]
same "... and the entry" "" "$(install_location)"
same "the user's PATH is as it was" "$own_path" "$(user_path)"
# The empty key of all entries stays, as it does on every Windows, and so do the
# texts the wizard imported: the user's settings, never installed.
same "nothing is left in the user's registry" "" "$(new_in_registry \
  '^\[HKEY_CURRENT_USER\\Software\\(Microsoft\\Windows\\CurrentVersion\\Uninstall]$|VB and VBA Program Settings(]|\\Quillon[]\\]))')"
same "no file is left outside the install folders" "" "$(new_files "$chosen_dir")"

exit $failed
