// Release of hash tables whose values are interface pointers. The tables take no
// references of their own, so whoever filled one with references releases them here. Every
// operation walks bucket by bucket, each chain from its head.
#pragma once

#include "frame/BaseArray.h"
#include "frame/Hash.h"
#include "frame/StringHash.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Table.h"
#include "platform/service/Array.h"

namespace tavo {

// Releases every non-null value; the entries stay.
template <typename Table>
    requires InterfacePointer<std::remove_cvref_t<decltype(std::declval<Table&>().begin()->Value())>>
void ReleaseValues(Table& table) {
    for (auto& entry : table)
        if (entry.Value()) entry.Value()->Release();
}

// Releases every non-null value, then removes every entry; the table stays usable.
template <typename Table>
void ReleaseValuesAndRemoveAll(Table& table) {
    ReleaseValues(table);
    table.RemoveAll();
}

}  // namespace tavo

namespace SynchronizeUtil {

// Each releases the values and empties the table; S_OK.
QUORVEL_API HRESULT ReleaseStringTableHash(StringHash<ITable*>& hash);
QUORVEL_API HRESULT ReleaseStringFidSetHash(StringHash<IFIDSet*>& hash);
QUORVEL_API HRESULT ReleaseStringHash(StringHash<IUnknown*>& hash);
QUORVEL_API HRESULT ReleaseStringHashOfIArrays(StringHash<IArray*>& hash);
QUORVEL_API HRESULT ReleaseLongHash(Hash<LONG, LONG, IUnknown*, IUnknown*>& hash);
QUORVEL_API HRESULT ReleaseLongLongHash(Hash<LONGLONG, LONGLONG, IUnknown*, IUnknown*>& hash);

}  // namespace SynchronizeUtil
