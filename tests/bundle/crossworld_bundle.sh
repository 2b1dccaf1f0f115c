#!/usr/bin/env bash
# A settings bundle carried from either world to the other, in one Wine prefix: the Linux
# `yxmigrate export` and `yxmigrate.exe export` under Wine write the same profile and files
# from ORVIK 2009; with ORVIK 2009 then gone from the prefix, the Linux `yxmigrate import`
# migrates from the bundle yxmigrate.exe wrote and `yxmigrate.exe import` from the one Linux
# wrote, each carrying the profile and the files, and each world's undo puts the prefix back.
#   crossworld_bundle.sh WORKDIR CATALOGUE YXMIGRATE YXMIGRATE_EXE
# Exit 77: yxmigrate is not built.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 WORKDIR CATALOGUE YXMIGRATE YXMIGRATE_EXE" >&2
    exit 2
fi
work="$1" catalogue="$2" yxmigrate="$3" exe="$4"
if [ ! -x "$yxmigrate" ]; then
    echo "SKIPPED: $yxmigrate is not built (cmake --build --preset linux --target yxmigrate)"
    exit 77
fi

prefix="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
export WINEPREFIX="$prefix"
wine64=wine64
for loader in /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
    [ -x "$loader" ] && wine64="$loader" && break
done
stop_server() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
trap '[ -d "$prefix" ] && stop_server' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
echo "== a prefix with ORVIK 2009 and ORVIK 2010"
wineboot -i </dev/null >/dev/null 2>&1
old="$prefix/drive_c/Program Files/Norvale Corvane/ORVIK 2009"
new="$prefix/drive_c/Program Files/Tarnwick/ORVIK 2010"
mkdir -p "$old/Fonts" "$old/Patterns" "$new/Fonts"
printf 'my menu\n' >"$old/custom.mnu"
printf '*BRICKS,my bricks\n' >"$old/Patterns/bricks.pat"
printf 'font\n' >"$old/Fonts/romans.shx"
printf 'ORVIK 2010 font\n' >"$new/Fonts/romans.shx"
cp "$catalogue" "$new/"

regedit() {
    { printf 'Windows Registry Editor Version 5.00\n\n'; cat; } |
        sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$1"
}
regedit "$work/machine.reg" <<'REG'
[HKEY_LOCAL_MACHINE\SOFTWARE\Norvale Corvane\ORVIK 2009 Eng]
"Location"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009"

[HKEY_LOCAL_MACHINE\Software\Tarnwick\ORVIK 2010 Eng]
"Location"="C:\\Program Files\\Tarnwick\\ORVIK 2010"
REG
regedit "$work/user.reg" <<'REG'
[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles]
@="Work"

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Settings]
"Snap"="on"
"Grid"=dword:00000010

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Config]
"Menu File"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\custom.mnu"
"Font"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Fonts"

[HKEY_CURRENT_USER\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
@="Default"
REG
"$wine64" reg import "$work/machine.reg"
"$wine64" reg import "$work/user.reg"

# The user's keys of ORVIK 2010 as Wine reads them, each value beside its key, sorted.
export_keys() {
    local out="$1"
    "$wine64" reg export 'HKCU\Software\Tarnwick' "$out.part" /y >/dev/null
    iconv -f UTF-16 -t UTF-8 "$out.part" | tr -d '\r' |
        awk '/^\[/ { key = $0; print key; next } NF { print key " " $0 }' | sort >"$out"
    rm -f "$out.part"
}

echo "== both worlds export ORVIK 2009"
wine "$exe" export --release 'ORVIK 2009 Eng' "Z:$work/exe.yxmig" >"$work/exe-export.txt" 2>&1 ||
    { cat "$work/exe-export.txt" >&2; fail "yxmigrate.exe export"; }
stop_server
env -u WINEPREFIX "$yxmigrate" export --prefix "$prefix" --release 'ORVIK 2009 Eng' \
    "$work/linux.yxmig" >"$work/linux-export.txt" 2>&1 ||
    { cat "$work/linux-export.txt" >&2; fail "yxmigrate export"; }
# The same release, profile and files, to the time of each: all but who made it and when.
for bundle in exe linux; do
    env -u WINEPREFIX "$yxmigrate" verify "$work/$bundle.yxmig" | tail -n +2 >"$work/$bundle.held" ||
        fail "yxmigrate verify refuses the bundle of $bundle"
done
diff -u "$work/linux.held" "$work/exe.held" || fail "the two worlds' bundles hold different things"
grep -q '^Files: 3 ' "$work/exe.held" || fail "the bundles hold not the three files: $(cat "$work/exe.held")"

echo "== ORVIK 2009 gone from the prefix"
rm -rf "$old"
"$wine64" reg delete 'HKCU\Software\Norvale Corvane' /f >/dev/null
"$wine64" reg delete 'HKLM\SOFTWARE\Norvale Corvane' /f >/dev/null
export_keys "$work/keys-before.txt"
stop_server
cp -a "$new" "$work/before"

# What a migration from the bundle carries: the profile and the files.
check_carried() {
    local who="$1"
    export_keys "$work/keys-$who.txt"
    stop_server
    grep -q 'Profiles\\Migrate\\Settings\] "Snap"="on"' "$work/keys-$who.txt" ||
        fail "$who's import carried no profile: $(cat "$work/keys-$who.txt")"
    [ "$(cat "$new/Fonts/romans.shx")" = font ] || fail "$who's import replaced no font"
    [ -f "$new/custom.mnu" ] || fail "$who's import carried no menu"
}
check_undone() {
    local who="$1"
    export_keys "$work/keys-after.txt"
    stop_server
    diff -u "$work/keys-before.txt" "$work/keys-after.txt" ||
        fail "the keys are not as before $who's import"
    diff -r "$work/before" "$new" || fail "the files are not as before $who's import"
}

echo "== yxmigrate import of yxmigrate.exe's bundle, then yxmigrate undo"
status=0
env -u WINEPREFIX "$yxmigrate" import --prefix "$prefix" \
    --app-dir 'C:\Program Files\Tarnwick\ORVIK 2010' --yes "$work/exe.yxmig" \
    >"$work/linux-import.txt" 2>&1 || status=$?
# 9: it ran and passed over what the bundle does not hold.
[ "$status" -eq 0 ] || [ "$status" -eq 9 ] ||
    { cat "$work/linux-import.txt" >&2; fail "yxmigrate import exited with $status"; }
grep -q 'Imported from the bundle of ORVIK 2009 Eng, profile "Work"' "$work/linux-import.txt" ||
    fail "yxmigrate import does not tell the bundle: $(cat "$work/linux-import.txt")"
check_carried yxmigrate
env -u WINEPREFIX "$yxmigrate" undo --prefix "$prefix" >"$work/linux-undo.txt" 2>&1 ||
    { cat "$work/linux-undo.txt" >&2; fail "yxmigrate undo"; }
check_undone yxmigrate

echo "== yxmigrate.exe import of yxmigrate's bundle, then yxmigrate.exe undo"
status=0
wine "$exe" import --yes "Z:$work/linux.yxmig" >"$work/exe-import.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 9 ] ||
    { cat "$work/exe-import.txt" >&2; fail "yxmigrate.exe import exited with $status"; }
grep -q 'Imported from the bundle of ORVIK 2009 Eng, profile "Work"' "$work/exe-import.txt" ||
    fail "yxmigrate.exe import does not tell the bundle: $(cat "$work/exe-import.txt")"
stop_server
check_carried yxmigrate.exe
wine "$exe" undo >"$work/exe-undo.txt" 2>&1 || { cat "$work/exe-undo.txt" >&2; fail "yxmigrate.exe undo"; }
stop_server
check_undone yxmigrate.exe
echo "each world imports the other's bundle, and undoes its import"
