#!/usr/bin/env bash
# One history across both worlds: the library migrates a Wine prefix (MigrateHost.exe under
# Wine, OK in its dialog), replacing ORVIK 2010's fonts and patterns, and keeps its backup in
# the prefix's user folder; the Linux `yxmigrate undo --prefix P`, with the prefix's wineserver
# stopped, lists that backup and puts everything back: the files byte for byte and, when the
# backup holds keys, the keys too. Then the other way round: the Linux `yxmigrate` migrates the
# prefix, its backup in the same folder, and `yxmigrate.exe undo` under Wine lists it and puts
# the keys and the files back.
#   crossworld_undo.sh WORKDIR DRIVER HOST LIBRARY CATALOGUE YXMIGRATE YXMIGRATE_EXE
# DRIVER starts HOST and presses OK (crossworld_migration.cpp). Exit 77: yxmigrate is not built.
set -euo pipefail

if [ $# -ne 7 ]; then
    echo "usage: $0 WORKDIR DRIVER HOST LIBRARY CATALOGUE YXMIGRATE YXMIGRATE_EXE" >&2
    exit 2
fi
work="$1" driver="$2" host="$3" library="$4" catalogue="$5" yxmigrate="$6" exe="$7"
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

rm -rf "$work"
mkdir -p "$work"
echo "== a prefix with ORVIK 2009 and ORVIK 2010"
wineboot -i </dev/null >/dev/null 2>&1
old="$prefix/drive_c/Program Files/Norvale Corvane/ORVIK 2009"
new="$prefix/drive_c/Program Files/Tarnwick/ORVIK 2010"
mkdir -p "$old/Fonts/Asian" "$old/Patterns" "$new/Fonts" "$new/Patterns"
printf 'ORVIK 2009 menu\n' >"$old/orvik.mnu"
printf 'my menu\n' >"$old/custom.mnu"
printf 'L,*LINE\n' >"$old/orvik.pgp"
printf '*BRICKS,my bricks\n' >"$old/Patterns/bricks.pat"
printf '*ANSI31,ANSI Iron\n' >"$old/Patterns/ORVIK.pat"
printf 'font\n' >"$old/Fonts/romans.shx"
printf 'my font\n' >"$old/Fonts/mine.shx"
printf 'asian font\n' >"$old/Fonts/Asian/big.ttf"
# The fonts and patterns ORVIK 2010 came with, which the migration replaces.
printf 'ORVIK 2010 font\n' >"$new/Fonts/romans.shx"
printf 'an older copy of my font\n' >"$new/Fonts/mine.shx"
printf 'kept\n' >"$new/Fonts/only-new.shx"
printf '*ANSI31,ANSI Iron 2010\n' >"$new/Patterns/ORVIK.pat"
printf '*BRICKS,bricks of 2010\n' >"$new/Patterns/bricks.pat"
touch -d '2020-02-02 20:20:20.123456789' "$new/Fonts/romans.shx" "$new/Patterns/ORVIK.pat"
cp "$driver" "$host" "$library" "$catalogue" "$new/"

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
"Menu File"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\orvik.mnu"
"HatchPat"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Patterns"
"Font"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Fonts"

[HKEY_CURRENT_USER\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
@="Default"

[HKEY_CURRENT_USER\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Default\Settings]
"Units"=dword:00000001
REG
# The machine keys in both views, for a library of either bitness.
wine 'C:\windows\syswow64\reg.exe' import "$work/machine.reg"
"$wine64" reg import "$work/machine.reg"
"$wine64" reg import "$work/user.reg"

# The user's keys as Wine reads them, each value beside its key, in an order of their own.
export_keys() {
    local out="$1" key
    : >"$out.all"
    for key in 'HKCU\Software\Tarnwick' 'HKCU\Software\Norvale Corvane'; do
        "$wine64" reg export "$key" "$out.part" /y >/dev/null
        iconv -f UTF-16 -t UTF-8 "$out.part" | tr -d '\r' >>"$out.all"
    done
    awk '/^\[/ { key = $0; print key; next } NF { print key " " $0 }' "$out.all" | sort >"$out"
    rm -f "$out.part" "$out.all"
}
export_keys "$work/keys-before.txt"
stop_server
cp -a "$new" "$work/before"

echo "== the library under Wine, OK in its dialog"
wine 'C:\Program Files\Tarnwick\ORVIK 2010\'"$(basename "$driver")"
stop_server

status=0
if diff -q "$work/before/Fonts/romans.shx" "$new/Fonts/romans.shx" >/dev/null; then
    echo "FAILED: the library's migration did not replace Fonts/romans.shx" >&2
    exit 1
fi
manifests=("$prefix"/drive_c/users/*/AppData/Local/YxMiglib/Backups/*/manifest.jsonl)
if [ ! -f "${manifests[0]}" ] || [ "${#manifests[@]}" -ne 1 ]; then
    echo "FAILED: the library left no backup of its own in the prefix's user folder" >&2
    exit 1
fi
manifest="${manifests[0]}"
backup="$(dirname "$manifest")"
id="$(basename "$backup")"
if ! head -n 1 "$manifest" | grep -q '"format":4'; then
    echo "FAILED: the library's backup is not of its format: $(head -n 1 "$manifest")" >&2
    exit 1
fi
keys=no
grep -q '"hive":' "$manifest" && keys=yes

echo "== yxmigrate undo --list, then undo, with the wineserver stopped"
env -u WINEPREFIX "$yxmigrate" undo --list --prefix "$prefix" --json >"$work/list.json"
if ! grep -q "\"id\": \"$id\"" "$work/list.json" || ! grep -q '"state": "complete"' "$work/list.json"; then
    echo "FAILED: yxmigrate undo --list does not list the library's backup $id as complete:" >&2
    cat "$work/list.json" >&2
    status=1
fi
undo=0
env -u WINEPREFIX "$yxmigrate" undo --prefix "$prefix" >"$work/undo.txt" 2>&1 || undo=$?
cat "$work/undo.txt"
if [ "$undo" -ne 0 ]; then
    echo "FAILED: yxmigrate undo exited with $undo" >&2
    exit 1
fi
if ! diff -r "$work/before" "$new"; then
    echo "FAILED: the files are not as before the library's migration" >&2
    status=1
fi
for file in Fonts/romans.shx Patterns/ORVIK.pat; do
    if [ "$(stat -c %Y "$work/before/$file")" != "$(stat -c %Y "$new/$file")" ]; then
        echo "FAILED: $file did not get its time back" >&2
        status=1
    fi
done
if [ -d "$backup" ]; then
    echo "FAILED: the backup put back is still there" >&2
    status=1
fi
if [ "$keys" = yes ]; then
    export_keys "$work/keys-after.txt"
    stop_server
    if ! diff -u "$work/keys-before.txt" "$work/keys-after.txt"; then
        echo "FAILED: the keys are not as before the library's migration" >&2
        status=1
    fi
else
    echo "the backup held no keys: the registry is left as the migration made it"
fi
[ "$status" -eq 0 ] && echo "the library's migration undone by yxmigrate"
[ "$status" -eq 0 ] || exit "$status"
[ "$keys" = yes ] || export_keys "$work/keys-before.txt"
stop_server

echo "== yxmigrate migrates the prefix, then yxmigrate.exe undo under Wine"
migrated=0
env -u WINEPREFIX "$yxmigrate" --prefix "$prefix" \
    --app-dir 'C:\Program Files\Tarnwick\ORVIK 2010' --explicit --yes --again \
    >"$work/migrate.txt" 2>&1 || migrated=$?
# 9: it ran and passed over what the prefix does not hold (ORVIK 2009's toolbars here).
if [ "$migrated" -ne 0 ] && [ "$migrated" -ne 9 ]; then
    cat "$work/migrate.txt" >&2
    echo "FAILED: yxmigrate exited with $migrated" >&2
    exit 1
fi
manifests=("$prefix"/drive_c/users/*/AppData/Local/YxMiglib/Backups/*/manifest.jsonl)
if [ ! -f "${manifests[0]}" ] || [ "${#manifests[@]}" -ne 1 ] ||
    ! head -n 1 "${manifests[0]}" | grep -q '"format":3'; then
    echo "FAILED: yxmigrate left no backup of its own in the prefix's user folder" >&2
    exit 1
fi
backup="$(dirname "${manifests[0]}")"
id="$(basename "$backup")"
if diff -q "$work/before/Fonts/romans.shx" "$new/Fonts/romans.shx" >/dev/null ||
    ! grep -q '"hive":' "${manifests[0]}"; then
    echo "FAILED: yxmigrate's migration replaced no font or changed no key" >&2
    exit 1
fi
wine "$exe" undo --list --json >"$work/exe-list.json" 2>&1 || true
if ! grep -q "\"id\": \"$id\"" "$work/exe-list.json" ||
    ! grep -q '"state": "complete"' "$work/exe-list.json"; then
    echo "FAILED: yxmigrate.exe undo --list does not list yxmigrate's backup $id as complete:" >&2
    cat "$work/exe-list.json" >&2
    status=1
fi
undo=0
wine "$exe" undo "$id" >"$work/exe-undo.txt" 2>&1 || undo=$?
cat "$work/exe-undo.txt"
if [ "$undo" -ne 0 ]; then
    echo "FAILED: yxmigrate.exe undo exited with $undo" >&2
    exit 1
fi
export_keys "$work/keys-after.txt"
stop_server
if ! diff -u "$work/keys-before.txt" "$work/keys-after.txt"; then
    echo "FAILED: the keys are not as before yxmigrate's migration" >&2
    status=1
fi
if ! diff -r "$work/before" "$new"; then
    echo "FAILED: the files are not as before yxmigrate's migration" >&2
    status=1
fi
for file in Fonts/romans.shx Patterns/ORVIK.pat; do
    if [ "$(stat -c %Y "$work/before/$file")" != "$(stat -c %Y "$new/$file")" ]; then
        echo "FAILED: $file did not get its time back from yxmigrate.exe" >&2
        status=1
    fi
done
if [ -d "$backup" ]; then
    echo "FAILED: yxmigrate's backup put back is still there" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "yxmigrate's migration undone by yxmigrate.exe"
exit "$status"
