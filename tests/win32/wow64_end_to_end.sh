#!/usr/bin/env bash
# A 32-bit ORVIK in a 64-bit Wine prefix whose machine keys exist only in the 32-bit view: the
# 32-bit library finds ORVIK 2009 there and migrates it, and `yxmigrate --32-bit` on a copy of
# the prefix as it was leaves the same registry and the same files.
#   wow64_end_to_end.sh WORKDIR PROGRAM LIBRARY CATALOGUE YXMIGRATE
# PROGRAM stands in for ORVIK's executable (wow64_migration.cpp). Exit 77: yxmigrate is not
# built, so there is nothing to compare with.
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 WORKDIR PROGRAM LIBRARY CATALOGUE YXMIGRATE" >&2
    exit 2
fi
work="$1" program="$2" library="$3" catalogue="$4" yxmigrate="$5"
if [ ! -x "$yxmigrate" ]; then
    echo "SKIPPED: $yxmigrate is not built (cmake --build --preset linux --target yxmigrate)"
    exit 77
fi

dll="$work/dll"          # migrated by the 32-bit library under Wine
command="$work/command"  # the same prefix, migrated by yxmigrate
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
in_prefix() { local prefix="$1"; shift; WINEPREFIX="$prefix" "$@"; }
# Debian's wine starts the 32-bit loader when wine32 is there (and so a 32-bit reg); Wine's
# 64-bit programs need its 64-bit loader.
wine64=wine64
for loader in /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
    [ -x "$loader" ] && wine64="$loader" && break
done
stop_server() { in_prefix "$1" wineserver -k 2>/dev/null || true; in_prefix "$1" wineserver -w 2>/dev/null || true; }
cleanup() { for prefix in "$dll" "$command"; do [ -d "$prefix" ] && stop_server "$prefix"; done; }
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
echo "== a 64-bit prefix"
in_prefix "$dll" wineboot -i </dev/null >/dev/null 2>&1

# ORVIK 2009 and ORVIK 2010 installed, ORVIK's executable and the library in ORVIK 2010's
# directory, as a 32-bit ORVIK has them.
old="$dll/drive_c/Program Files/Norvale Corvane/ORVIK 2009"
new="$dll/drive_c/Program Files/Tarnwick/ORVIK 2010"
mkdir -p "$old/Fonts/Asian" "$old/Patterns" "$new/Fonts" "$new/Patterns"
printf 'ORVIK 2009 menu\n' >"$old/orvik.mnu"
printf 'menu source\n' >"$old/orvik.mns"
printf 'my menu\n' >"$old/custom.mnu"
printf 'keyboard\n' >"$old/orvik.ick"
printf 'L,*LINE\n' >"$old/orvik.pgp"
printf 'aliases\n' >"$old/orvik.ica"
printf '*DASHED,Dashed\n' >"$old/ORVIK.lin"
printf '*FENCE,Fence\n' >"$old/fence.lin"
printf 'not a support file\n' >"$old/readme.txt"
printf '*ANSI31,ANSI Iron\n' >"$old/Patterns/ORVIK.pat"
printf '*BRICKS,my bricks\n' >"$old/Patterns/bricks.pat"
printf 'font\n' >"$old/Fonts/romans.shx"
printf 'asian font\n' >"$old/Fonts/Asian/big.ttf"
printf 'ORVIK 2010 font\n' >"$new/Fonts/romans.shx"
printf '*ANSI31,ANSI Iron 2010\n' >"$new/Patterns/ORVIK.pat"
cp "$program" "$library" "$catalogue" "$new/"

# A regedit file as Wine's reg reads it: UTF-16 with a byte-order mark and CRLF line ends.
regedit() {
    { printf 'Windows Registry Editor Version 5.00\n\n'; cat; } |
        sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$1"
}
# The machine keys through Wine's 32-bit reg, so that they land in the 32-bit view
# (Software\Wow6432Node); the 64-bit reg would put them where a 32-bit ORVIK does not look.
regedit "$work/machine32.reg" <<'REG'
[HKEY_LOCAL_MACHINE\SOFTWARE\Norvale Corvane\ORVIK 2009 Eng]
"Location"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009"

[HKEY_LOCAL_MACHINE\SOFTWARE\Norvale Corvane\ORVIK 2008 Eng]
"Location"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009"

[HKEY_LOCAL_MACHINE\Software\Tarnwick\ORVIK 2010 Eng]
"Location"="C:\\Program Files\\Tarnwick\\ORVIK 2010"
REG
# A release that only a 64-bit ORVIK would see.
regedit "$work/machine64.reg" <<'REG'
[HKEY_LOCAL_MACHINE\SOFTWARE\Norvale Corvane\ORVIK 2009 SP1 Eng]
"Location"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009"
REG
regedit "$work/user.reg" <<'REG'
[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles]
@="Work"

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Settings]
"Snap"="on"
"Grid"=dword:00000010
"Café"="crème"
"Window"=hex:00,01,02,03,04,05,06,07
"Recent"=hex(7):61,00,2e,00,64,00,77,00,67,00,00,00,62,00,00,00,00,00
"Support"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,45,00,25,00,00,00

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Settings\Deeper]
"Level"=dword:00000002

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Tools]
"Alias"="C=CIRCLE"
"Spelling"="not carried"

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Tools\Short]
"L"="LINE"

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Accelerators]
"Ctrl+Q"="QSAVE"

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Bars-Draw]
"Docked"=dword:00000001

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Bars-Modify\Layout]
"Row"=dword:00000000

[HKEY_CURRENT_USER\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Config]
"Menu"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009"
"Menu File"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\orvik.mnu"
"HatchPat"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Patterns"
"Font"="C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Fonts"

[HKEY_CURRENT_USER\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
@="Default"

[HKEY_CURRENT_USER\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Default\Settings]
"Units"=dword:00000001

[HKEY_CURRENT_USER\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Migrate\Old]
"Stale"="from an earlier migration"
REG
in_prefix "$dll" wine 'C:\windows\syswow64\reg.exe' import "$work/machine32.reg"
in_prefix "$dll" "$wine64" reg import "$work/machine64.reg"
in_prefix "$dll" "$wine64" reg import "$work/user.reg"
stop_server "$dll"
if ! grep -q '^#arch=win64' "$dll/system.reg"; then
    echo "FAILED: wineboot did not make a 64-bit prefix" >&2
    exit 1
fi
if grep -q '^\[Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng\]' "$dll/system.reg" ||
    ! grep -q '^\[Software\\\\Norvale Corvane\\\\ORVIK 2009 SP1 Eng\]' "$dll/system.reg" ||
    ! grep -q '^\[Software\\\\Wow6432Node\\\\Norvale Corvane\\\\ORVIK 2009 Eng\]' "$dll/system.reg"; then
    echo "FAILED: ORVIK 2009's machine key is not in the 32-bit view alone" >&2
    exit 1
fi
cp -a "$dll" "$command"

echo "== the 32-bit library, OK in its dialog"
in_prefix "$dll" wine 'C:\Program Files\Tarnwick\ORVIK 2010\'"$(basename "$program")"

echo "== yxmigrate --32-bit on the prefix as it was"
status=0
env -u WINEPREFIX "$yxmigrate" --prefix "$command" --app-dir 'C:\Program Files\Tarnwick\ORVIK 2010' \
    --explicit --yes --32-bit --no-backup >"$work/report.txt" || status=$?
# A run that passes something over says so with status 9, and its report lists it.
expected=9
grep -qx 'Passed over: nothing.' "$work/report.txt" && expected=0
if [ "$status" -ne "$expected" ]; then
    echo "FAILED: yxmigrate exited with $status, not $expected" >&2
    exit 1
fi

# The registry as Wine reads it from each prefix, in Wine's own order and notation.
export_keys() {
    local prefix="$1" out="$2" key
    : >"$out"
    for key in 'HKCU\Software\Tarnwick' 'HKCU\Software\Norvale Corvane'; do
        in_prefix "$prefix" "$wine64" reg export "$key" "$out.part" /y >/dev/null
        iconv -f UTF-16 -t UTF-8 "$out.part" | tr -d '\r' >>"$out"
    done
    rm -f "$out.part"
}
export_keys "$dll" "$work/dll.txt"
export_keys "$command" "$work/command.txt"

status=0
for expected in '@="Migrate"' '"YxMigrate"=dword:00000002' '"Snap"="on"' '"Alias"="C=CIRCLE"'; do
    if ! grep -qF "$expected" "$work/dll.txt"; then
        echo "FAILED: the 32-bit library's migration left no $expected" >&2
        status=1
    fi
done
for file in orvik.mnu Fonts/Asian/big.ttf Patterns/bricks.pat; do
    if [ ! -f "$new/$file" ]; then
        echo "FAILED: the 32-bit library's migration did not copy $file" >&2
        status=1
    fi
done
if ! diff -u "$work/dll.txt" "$work/command.txt"; then
    echo "FAILED: yxmigrate --32-bit left another registry than the 32-bit library" >&2
    status=1
fi
if ! diff -r "$new" "$command/drive_c/Program Files/Tarnwick/ORVIK 2010"; then
    echo "FAILED: yxmigrate --32-bit left other files than the 32-bit library" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "the same registry and files from both"
exit "$status"
