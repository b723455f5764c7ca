/*
 * Empties hash tables of interface pointers through one shared template, with a plain function for
 * each supported table type. The values are released before the entries go, because removing an
 * entry frees its memory without releasing the pointer it holds.
 */
#include "frame/HashRelease.h"

namespace SynchronizeUtil {

HRESULT ReleaseStringTableHash(StringHash<ITable*>& hash) {
    tavo::ReleaseValuesAndRemoveAll(hash);
    return S_OK;
}

HRESULT ReleaseStringFidSetHash(StringHash<IFIDSet*>& hash) {
    tavo::ReleaseValuesAndRemoveAll(hash);
    return S_OK;
}

HRESULT ReleaseStringHash(StringHash<IUnknown*>& hash) {
    tavo::ReleaseValuesAndRemoveAll(hash);
    return S_OK;
}

HRESULT ReleaseStringHashOfIArrays(StringHash<IArray*>& hash) {
    tavo::ReleaseValuesAndRemoveAll(hash);
    return S_OK;
}

HRESULT ReleaseLongHash(Hash<LONG, LONG, IUnknown*, IUnknown*>& hash) {
    tavo::ReleaseValuesAndRemoveAll(hash);
    return S_OK;
}

HRESULT ReleaseLongLongHash(Hash<LONGLONG, LONGLONG, IUnknown*, IUnknown*>& hash) {
    tavo::ReleaseValuesAndRemoveAll(hash);
    return S_OK;
}

}  // namespace SynchronizeUtil
