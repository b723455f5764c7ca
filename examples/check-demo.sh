#!/bin/sh
# check-demo.sh <demo> [<temporary folder>]
# Runs the demo, then runs what it printed as the way to look at its files: when the demo
# has ended, the geodatabase still holds the rows it showed and the result database still
# holds the edit results of the synchronisation. A temporary folder given keeps the demo's
# files apart from those of other runs.
set -eu
if [ $# -gt 1 ]; then
    mkdir -p "$2"
    export TEMP="$2" TMPDIR="$2"
fi
out=$("$1")
printf '%s\n' "$out"
fail() { echo "after the demo: $*" >&2; exit 1; }

command=$(printf '%s\n' "$out" | sed -n 's/^the same rows in SQLite: //p')
[ -n "$command" ] || fail "the demo printed no sqlite3 command"
rows=$(eval "$command") || fail "$command failed"
[ "$(printf '%s\n' "$rows" | grep -c 'North Farm Trust\|River Lot Co-op\|Hillside Estate')" -eq 3 ] ||
    fail "$command shows: $rows"

result=$(printf '%s\n' "$out" | sed -n 's/^result database: //p')
[ -n "$result" ] || fail "the demo printed no result database"
[ -f "$result" ] || fail "$result is gone"
count=$(sqlite3 "$result" 'SELECT count(*) FROM DataChangesEditResults') || fail "$result cannot be read"
[ "$count" -eq 6 ] || fail "$result holds $count edit results, not 6"
