/*
 * Covers the standard texts for result codes by two routes: a COM object created from its class
 * id, which hands out a string the caller frees, and the plain function StandardErrorDescription.
 * For a code without a text, the object returns E_FAIL with a null string and the function returns
 * null.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/ErrorDescription.h"

namespace {

TEST(ErrorDescription, IsMadeByClassIdAndDescribesCodes) {
    ComPtr<IErrorDescription> object;
    ASSERT_EQ(AfCreateInstance(CLSID_ErrorDescription, object), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(object->GetErrorDescription(E_POINTER, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"A required pointer is null.");
    SysFreeString(text);

    text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(object->GetErrorDescription(1000, &text), E_FAIL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(object->GetErrorDescription(E_FAIL, nullptr), E_POINTER);

    ComPtr<IUnknown> unknown(object.Get());
    EXPECT_TRUE(unknown);
    IUnknown* other = reinterpret_cast<IUnknown*>(1);
    // A refused interface must also clear the out pointer, hence the junk value set before the
    // call.
    EXPECT_EQ(object->QueryInterface(IErrorInfo::iid, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(ErrorDescription, EveryReportedCodeHasAPlainText) {
    const uint32_t codes[] = {
        0x00000000, 0x00000001, 0x80004001, 0x80004002, 0x80004003, 0x80004004, 0x80004005, 0x8000FFFF,
        0x8007000E, 0x80070057, 0x80070005, 0x80040004, 0x80040154, 0x80040110, 0x80020005, 0x8002000A,
        0x80040207, 0x8004020D, 0x8004022B, 0x80040351, 0x80040658, 0x80040659, 0x80040804, 0x80040904,
        0x80040905, 0x80040959, 0x80041354, 0x80042181, 0x80042182, 0x80042185, 0x80042601, 0x80042603,
        0x80042859, 0x8004305F, 0x800432F4, 0x80043524, 0x80045302,
    };
    for (uint32_t code : codes) {
        LPCOLESTR text = zendar::StandardErrorDescription(MakeHResult(code));
        // Stops the test on null, because the string built next needs a valid pointer.
        ASSERT_NE(text, nullptr) << std::hex << code;
        std::u16string s(text);
        EXPECT_GT(s.size(), 4u) << std::hex << code;
        EXPECT_EQ(s.back(), u'.') << std::hex << code;
    }
    // Null tells a caller that no standard text exists; an error chained with this code and no
    // text reads "Error 0x80041234." instead.
    EXPECT_EQ(zendar::StandardErrorDescription(MakeHResult(0x80041234)), nullptr);
}

}  // namespace
