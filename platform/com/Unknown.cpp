/*
 * Decides whether two interface pointers belong to one object by comparing the IUnknown each
 * returns; null matches only null.
 */
#include "platform/com/Unknown.h"

bool IsSameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    a->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&ub));
    bool same = ua && ua == ub;
    if (ua) ua->Release();
    if (ub) ub->Release();
    return same;
}
