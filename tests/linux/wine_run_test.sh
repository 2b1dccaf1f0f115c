#!/usr/bin/env bash
# scripts/wine-run against a stand-in for wine: a start Wine's launcher could not make is tried
# again, up to three times; anything the program itself does is passed on, and never run twice.
set -u
wine_run="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-in fails to start the program the first $1 times, then runs it: it says what
# it was given, and ends with status $2.
stand_in() {
    cat >"$work/wine" <<STANDIN
#!/usr/bin/env bash
count=\$(cat "$work/count" 2>/dev/null || echo 0)
echo \$((count + 1)) >"$work/count"
if [ "\$count" -lt $1 ]; then
    echo "Application could not be started, or no application associated with the specified file." >&2
    echo "ShellExecuteEx failed: Internal error." >&2
    exit 1
fi
echo "ran \$*"
echo "the program's own complaint" >&2
exit $2
STANDIN
    chmod +x "$work/wine"
    rm -f "$work/count"
}

check() {  # what, expected status, expected runs, expected stdout, expected stderr line
    local what="$1" status="$2" runs="$3" out="$4" err="$5"
    "$wine_run" "$work/wine" test.exe --gtest_brief=1 >"$work/out" 2>"$work/err"
    local got=$?
    if [ "$got" != "$status" ] || [ "$(cat "$work/count")" != "$runs" ] ||
        [ "$(cat "$work/out")" != "$out" ] || ! grep -qx "$err" "$work/err"; then
        echo "FAILED: $what (status $got, runs $(cat "$work/count"))" >&2
        sed 's/^/  out: /' "$work/out" >&2
        sed 's/^/  err: /' "$work/err" >&2
        failures=$((failures + 1))
    fi
}

stand_in 0 0
check "a program that starts is run once" 0 1 "ran test.exe --gtest_brief=1" "the program's own complaint"
stand_in 0 1
check "a failing program is not run again" 1 1 "ran test.exe --gtest_brief=1" "the program's own complaint"
stand_in 2 7
check "a start Wine could not make is tried again" 7 3 "ran test.exe --gtest_brief=1" "the program's own complaint"
stand_in 5 0
check "three failed starts are given up" 1 3 "" "ShellExecuteEx failed: Internal error."

[ "$failures" -eq 0 ]
