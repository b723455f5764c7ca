/*
 * Tells whether a workspace's release is at or above, or at or below, a given one. Both public
 * functions hand their arguments to one comparison, which checks the pointers, reads the release
 * and yields an order of -1, 0 or 1. Each then turns that order into its answer, and an equal
 * release satisfies both.
 */
#include "platform/zendar/GdbRelease.h"

#include <tuple>

namespace GdbCoreUtil {

namespace {

// -1, 0 or 1 as the workspace's release is below, at or above the one given.
HRESULT CompareRelease(IWorkspace* workspace, LONG major, LONG minor, LONG bugfix, VARIANT_BOOL* result, int& order) {
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    if (!workspace) return E_POINTER;
    ComPtr<IGeodatabaseRelease> release(workspace);
    if (!release) return E_NOINTERFACE;
    LONG m = 0, n = 0, b = 0;
    HRESULT hr;
    if (FAILED(hr = release->get_MajorVersion(&m)) || FAILED(hr = release->get_MinorVersion(&n)) ||
        FAILED(hr = release->get_BugfixVersion(&b)))
        return hr;
    // The tuples compare part by part and stop at the first difference: 10.2.1 against 10.1.5
    // gives 1 on the second part, whatever the third.
    const auto mine = std::tie(m, n, b);
    const auto given = std::tie(major, minor, bugfix);
    order = mine < given ? -1 : (given < mine ? 1 : 0);
    return S_OK;
}

}  // namespace

HRESULT IsAtOrAboveRelease(IWorkspace* workspace, LONG major, LONG minor, LONG bugfix, VARIANT_BOOL* result) {
    int order = 0;
    HRESULT hr = CompareRelease(workspace, major, minor, bugfix, result, order);
    if (SUCCEEDED(hr)) *result = order >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT IsAtOrBelowRelease(IWorkspace* workspace, LONG major, LONG minor, LONG bugfix, VARIANT_BOOL* result) {
    int order = 0;
    HRESULT hr = CompareRelease(workspace, major, minor, bugfix, result, order);
    if (SUCCEEDED(hr)) *result = order <= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

}  // namespace GdbCoreUtil
