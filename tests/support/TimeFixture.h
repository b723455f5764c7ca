// Dates and time references for tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/Variant.h"
#include "platform/service/Time.h"
#include "platform/ulmix/ClassRegistry.h"

namespace timetest {

// The OLE date of a civil time.
inline DATE Ole(int y, int m, int d, int hh, int mm = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(hh);
    st.wMinute = static_cast<WORD>(mm);
    DATE out = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&st, &out));
    return out;
}

// A new time reference of the zone, from the platform's factory.
inline ComPtr<ITimeReference> Zone(const char16_t* name) {
    ComPtr<ITimeReferenceFactory> factory;
    EXPECT_EQ(AfCreateInstance(CLSID_TimeReferenceFactory, factory), S_OK);
    ComPtr<ITimeReference> ref;
    EXPECT_EQ(factory->CreateTimeReference(name, &ref), S_OK);
    return ref;
}

}  // namespace timetest
