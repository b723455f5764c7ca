#!/bin/sh
# check-demo.sh <demo> [<temporary folder>]
# Runs the demo, then runs what it printed as the way to look at its files: when the demo
# has ended, the geodatabase still holds the rows it showed and the result database still
# holds the edit results of the synchronisation and the copies of its layer their rows;
# GDAL's ogrinfo reads the feature class. A temporary folder given keeps the demo's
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
[ "$(printf '%s\n' "$rows" | grep -c '|blob|0101000000')" -eq 3 ] ||
    fail "$command shows no WKB points: $rows"

# The sources of its replica come out in relationship order.
printf '%s\n' "$out" | grep -qx 'ordered for the replica (topological sort): Owners, Parcels, Buildings' ||
    fail "the demo printed no relationship order of its replica's sources"

result=$(printf '%s\n' "$out" | sed -n 's/^result database: //p')
[ -n "$result" ] || fail "the demo printed no result database"
[ -f "$result" ] || fail "$result is gone"
count=$(sqlite3 "$result" 'SELECT count(*) FROM DataChangesEditResults') || fail "$result cannot be read"
[ "$count" -eq 6 ] || fail "$result holds $count edit results, not 6"

# The layer's description: the fields a new feature must supply, the attachment fields
# hidden from clients, the time-aware layer's instants in UTC.
for expected in 'GetFieldNames: OBJECTID,ASSETID,NAME,INSTALLED,EDITOR,SHAPE' \
    'non-nullable fields without default: ASSETID, OBJECTID' \
    'attachment fields hidden from clients: KEYWORDS, EXIF_INFO' \
    'time-aware: yes (INSTALLED in America/New_York: 2024-07-04 09:00 is 2024-07-04 13:00 UTC)' \
    'feature attributes: {"OBJECTID":1,"ASSETID":"H-1","NAME":"&lt;b&gt;Main St&lt;/b&gt; &amp; 5th","INSTALLED":1720083600000,"EDITOR":""}' \
    'feature attributes: {"OBJECTID":2,"ASSETID":"H-2","NAME":"Oak Ave","INSTALLED":1720180800000,"EDITOR":"jdoe"}'; do
    printf '%s\n' "$out" | grep -qxF "$expected" || fail "the demo does not print: $expected"
done

# The replica it created is in the parent's catalog; the refused one left nothing.
command=$(printf '%s\n' "$out" | sed -n "s/^the parent's replica row in SQLite: //p")
[ -n "$command" ] || fail "the demo printed no sqlite3 command for its replica"
rows=$(eval "$command") || fail "$command failed"
[ "$(printf '%s\n' "$rows" | grep -c '^1|FieldCrew|2|3|2|DEFAULT$')" -eq 1 ] || fail "$command shows: $rows"
printf '%s\n' "$out" | grep -qxF 'replica of kind 9: 0x80040804, rows left: 0, file left: no' ||
    fail "the demo's refused replica left something behind"

# GIS tools read the geodatabase's feature class as a layer, with its spatial reference.
file=$(printf '%s\n' "$out" | sed -n "s/^the layer in GDAL: ogrinfo -ro -so '\(.*\)' Parcels$/\1/p")
[ -n "$file" ] || fail "the demo printed no ogrinfo command"
if command -v ogrinfo >/dev/null 2>&1; then
    info=$(ogrinfo -ro -so "$file" Parcels) || fail "ogrinfo cannot open $file"
    for expected in 'Layer name: Parcels' 'Geometry: Point' 'Feature Count: 3' 'ID\["EPSG",4326\]\]' 'Geometry Column = SHAPE'; do
        printf '%s\n' "$info" | grep -q "^ *$expected" || fail "ogrinfo does not show $expected: $info"
    done
    layers=$(ogrinfo -ro -q "$file") || fail "ogrinfo cannot list the layers of $file"
    [ "$(printf '%s\n' "$layers" | sed 's/^ *//')" = "1: Parcels (Point)" ] || fail "ogrinfo lists: $layers"
else
    echo "after the demo: ogrinfo (gdal-bin) is not installed; the layer was not read with GDAL" >&2
fi

# The utility network took a subnetwork source and an association from rows, and refused a
# row of no association type; a shared template's UTF-8 value was encoded for an untrusted
# field and left as it came for a trusted one.
for expected in 'subnetwork source: Breaker 7 (source 5, terminal 1) controls Feeder 7 of the tier Medium Voltage' \
    'a row of association type 7: refused (0x80070057), error 1100: Invalid value for association type.' \
    'template value for Associations.NOTES (untrusted): Zürich &lt;b&gt;Feeder 7&lt;/b&gt;' \
    'template value for SubnetworkSources.SUBNETWORKNAME (trusted): Zürich <b>Feeder 7</b>'; do
    printf '%s\n' "$out" | grep -qxF "$expected" || fail "the demo does not print: $expected"
done
printf '%s\n' "$out" | grep -q '^association (type 2): 6:{[0-9A-F-]*} contains 5:{[0-9A-F-]*}, content visible$' ||
    fail "the demo lists no containment of its network"
# A client's edits: one add refused for a null, one for markup; the stored street carries
# the service's editor and the layer's Z default.
for expected in 'stored street: NAME=Main Street LANES=3 EDITOR=service-user Z=12.5' \
    '  {"success":false,"error":{"code":1001,"description":"Field: NAME is not nullable, cannot set null value."}}' \
    '  {"success":false,"error":{"code":1006,"description":"Invalid untrusted Html content detected in field: NAME."}}'; do
    printf '%s\n' "$out" | grep -qxF "$expected" || fail "the demo does not print: $expected"
done
[ "$(printf '%s\n' "$out" | grep -c '^stored street: ')" -eq 1 ] || fail "refused edits left streets behind"

# The zipped replica document reads back through GetUnzipStream; its definition's counts and
# the catalog ids of the workspace's datasets (a missing one S_FALSE with -1).
for expected in 'read back through GetUnzipStream: 0x00000000, 1194 bytes, a <GeodatabaseDocument> element' \
    'object counts of its definition: 2 objects (its two tables: relationship classes count inside feature datasets only), 0 domains, geometric network: no, topology: no' \
    '  ParcelRules  tavoDTTopology           0x00000000 id 6 (its feature dataset 2)' \
    '  Nowhere      tavoDTTable              0x00000001 id -1'; do
    printf '%s\n' "$out" | grep -qxF "$expected" || fail "the demo does not print: $expected"
done
# The synchronised layer's poles copied: a file geodatabase keeps their ids, a mobile one
# numbers them anew; a mobile copy refused midway left its file as it was.
for what in 'copied into poles.gdb (ids carried)' 'copied into poles-copy.geodatabase (ids new)' \
    'rows in poles-short.geodatabase'; do
    command=$(printf '%s\n' "$out" | sed -n "s/^$what: //p")
    [ -n "$command" ] || fail "the demo printed no sqlite3 command for: $what"
    rows=$(eval "$command") || fail "$command failed"
    case $what in
    *carried*) expected='1|P-1|14 3|P-3|11 4|P-10|10' ;;
    *new*) expected='1|P-1|14 2|P-3|11 3|P-10|10' ;;
    *) expected='' ;;
    esac
    [ "$(printf '%s\n' "$rows" | tr '\n' ' ' | sed 's/ *$//')" = "$expected" ] || fail "$command shows: $rows"
done
printf '%s\n' "$out" | grep -qxF 'poles-short.geodatabase as before the copy: yes' ||
    fail "the refused mobile copy changed its file"
# A layer extracted for a feature service into a mobile replica: the line wholly outside the
# extraction polygon is left out, the other clipped, markup encoded, distances in metres.
command=$(printf '%s\n' "$out" | sed -n 's/^the extracted rows in SQLite: //p')
[ -n "$command" ] || fail "the demo printed no sqlite3 command for its extraction"
rows=$(eval "$command") || fail "$command failed"
[ "$rows" = '1|&lt;b&gt;North&lt;/b&gt; boundary|91.44|91.44|{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}
2|East line|152.4|60.96|{11111111-2222-4333-8444-555555555555}' ] || fail "$command shows: $rows"
printf '%s\n' "$out" | grep -qxF '@RecordSet: {0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9} {11111111-2222-4333-8444-555555555555}' ||
    fail "the demo printed no record set of its extraction"
# With a PostgreSQL cluster in the environment the poles are copied once more into a
# geodatabase on the server, and psql reads them there; without one the step says it skipped.
if [ -n "${QUORVEL_PG_SOCKET:-}" ]; then
    command=$(printf '%s\n' "$out" | sed -n 's/^the layer in PostgreSQL: \(psql .*\)$/\1/p')
    [ -n "$command" ] || fail "the demo printed no psql command for the layer on PostgreSQL"
    rows=$(eval "$command -A -t") || fail "$command failed"
    [ "$(printf '%s\n' "$rows" | sed 's/|\\x0101000000.*$/|wkb/' | tr '\n' ' ' | sed 's/ *$//')" = \
        '1|P-1|14|wkb 2|P-3|11|wkb 3|P-10|10|wkb' ] || fail "$command shows: $rows"
    # The password is libpq's, from its password file: nothing the demo prints holds it.
    if [ -r "${PGPASSFILE:-}" ]; then
        password=$(head -n 1 "$PGPASSFILE" | cut -d: -f5)
        if [ -n "$password" ] && printf '%s\n' "$out" | grep -qF -- "$password"; then
            fail "the demo printed the server's password"
        fi
    fi
else
    printf '%s\n' "$out" | grep -qx 'the layer on PostgreSQL: skipped (.*)' ||
        fail "the demo neither wrote the layer on PostgreSQL nor said it skipped"
fi
