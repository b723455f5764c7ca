#!/bin/sh
# check-exports.sh <nm> <platform library> <library>
# The shared libraries export their public API and none of the engines' workings: no class
# of the geodatabase engine's namespace (its members, vtables, type information), nothing
# of the geometry engine's namespace, nothing that names SQLite, GEOS, PROJ or libcurl; of
# the two engines' namespaces only free functions of the public headers over plain types
# and interfaces (the SQL-text helpers of the quoting header, the WKB reader and writer).
set -eu
nm=$1 platform=$2 library=$3
exports() { "$nm" -D --defined-only -C "$1" | sed 's/^[0-9a-f]* [A-Za-z] //'; }
status=0
inside='gdb::|geometry::|sqlite3|(^|[^A-Za-z0-9_])(GEOS|proj_|curl_)'

engine=$( { exports "$platform"; exports "$library"; } | grep -E "$inside" |
    while IFS= read -r symbol; do
        rest=${symbol#gdb::}
        [ "$rest" != "$symbol" ] || rest=${symbol#geometry::}
        if [ "$rest" != "$symbol" ] && printf '%s\n' "$rest" | grep -qE '^[A-Za-z0-9_]+(\[abi:cxx11\])?\(' &&
            ! printf '%s\n' "$rest" | grep -qE "$inside"; then
            continue
        fi
        printf '%s\n' "$symbol"
    done)
if [ -n "$engine" ]; then
    echo "engine symbols exported:"; printf '%s\n' "$engine"; status=1
fi

expect() {  # expect <library> <symbol>...
    lib=$1; shift
    list=$(exports "$lib")
    for symbol in "$@"; do
        printf '%s\n' "$list" | grep -qxF "$symbol" || { echo "$(basename "$lib") does not export $symbol"; status=1; }
    done
}
expect "$platform" 'AfCreateInstance(GUID const&, IUnknown*, unsigned int, GUID const&, void**)' \
    'SysAllocString(char16_t const*)' 'VariantChangeType(VARIANT*, VARIANT const*, unsigned short, unsigned short)' \
    'FdaCoreUtil::ChainError(int, GUID const&, char16_t const*)' 'typeinfo for IWorkspaceFactory' 'CLSID_Fields' \
    'IUnknown::iid' 'typeinfo for IGeometry' 'CLSID_Point' 'pellax::SendWebRequest(pellax::WebRequest const&)'
expect "$library" 'quorvel::VersionText()' 'vtable for FSEditResult' 'c_objectId' \
    'DataChangesExporterUtil::LogSyncResults(char16_t const*, char16_t const*, BaseArray<TableSyncResults*>&, IArray*, short*)' \
    'DataExtractionUtil::CombineWhereClausesByANDCondition(char16_t const*, char16_t const*, char16_t**)'

echo "$(exports "$platform" | wc -l) symbols in $(basename "$platform"), $(exports "$library" | wc -l) in $(basename "$library")"
exit $status
