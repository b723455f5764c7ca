/*
 * Checks how errors pile up on the thread and how they are read back as one text. ChainError puts
 * a new error in front of whatever the thread already holds and returns the code it was given;
 * GetChainedErrorDescription joins the descriptions, newest first, and leaves the chain where it
 * was. The thread's error slot is shared state, so the fixture empties it around each test. The
 * last test makes single allocations fail to show that neither the error nor the out parameter is
 * left in a bad state.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Heap.h"
#include "platform/zendar/ErrorDescription.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace {

constexpr IID kRowBuffer = MakeGuid("{93684651-1A83-11D1-8802-0000F877762D}");
constexpr IID kGraph = MakeGuid("{8F2A058E-2477-4F09-8B48-5B1341D864F9}");

// Takes ownership of the string and frees it. The length comes from SysStringLen, which is 0 for
// null, so a null string becomes an empty one.
std::u16string Take(BSTR b) {
    std::u16string s(b ? b : u"", SysStringLen(b));
    SysFreeString(b);
    return s;
}

// Drops the result code, so "no error on the thread" reads as an empty text; tests that care about
// the code call the function directly.
std::u16string ChainedText(VARIANT_BOOL whole = VARIANT_TRUE, VARIANT_BOOL stops = VARIANT_TRUE) {
    BSTR text = nullptr;
    GdbCoreUtil::GetChainedErrorDescription(&text, whole, stops);
    return Take(text);
}

class ErrorChain : public ::testing::Test {
protected:
    // The error slot belongs to the thread and outlives a test, so a leftover would otherwise turn
    // up as the cause of the next test's first error.
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorChain, NewestErrorComesFirstAndReadingPutsItBack) {
    EXPECT_EQ(FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"Cannot open the table"), E_FAIL);
    EXPECT_EQ(FdaCoreUtil::ChainError(E_INVALIDARG, kRowBuffer, u"Copying rows failed."), E_INVALIDARG);
    EXPECT_EQ(FdaCoreUtil::ChainError(E_ABORT, kGraph, u"Creating the replica failed"), E_ABORT);

    // Parts are joined by two spaces, and a full stop is added where one is missing: "Copying rows
    // failed." keeps its single stop while the other two gain one.
    const std::u16string expected = u"Creating the replica failed.  Copying rows failed.  Cannot open the table.";
    EXPECT_EQ(ChainedText(), expected);
    EXPECT_EQ(ChainedText(), expected) << "reading the text leaves the error on the thread";

    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR newest = nullptr;
    ASSERT_EQ(info->GetDescription(&newest), S_OK);
    // The error object itself describes just the newest link, without the added stop; the older
    // ones are reached through IErrorChain.
    EXPECT_EQ(Take(newest), u"Creating the replica failed");
    GUID guid;
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kGraph);

    ComPtr<IErrorChain> chain(info.Get());
    ASSERT_TRUE(chain);
    LONG count = 0;
    ASSERT_EQ(chain->GetCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    BSTR at = nullptr;
    // Index 0 is the newest error, so with a count of 3 the oldest is at 2, and both 3 and -1 are
    // out of range.
    ASSERT_EQ(chain->GetDescription(2, &at), S_OK);
    EXPECT_EQ(Take(at), u"Cannot open the table");
    EXPECT_EQ(chain->GetDescription(3, &at), E_INVALIDARG);
    // Take has already freed the string that this variable pointed to, so the failing call must
    // overwrite it with null.
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(chain->GetDescription(-1, &at), E_INVALIDARG);
    ComPtr<IErrorInfo> cause;
    ASSERT_EQ(chain->GetError(1, &cause), S_OK);
    ASSERT_EQ(cause->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kRowBuffer);

    // GetErrorInfo took the error: nothing is left to read.
    EXPECT_EQ(ChainedText(), u"");
    // The junk pointer is never dereferenced; it shows that the call itself writes null.
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ErrorChain, ErrorWithoutTextTakesTheStandardDescription) {
    FdaCoreUtil::ChainError(MakeHResult(0x80042185), kGraph, nullptr);
    EXPECT_EQ(ChainedText(), std::u16string(zendar::StandardErrorDescription(MakeHResult(0x80042185))));
    EXPECT_EQ(ChainedText(), u"The relationships of the datasets form a cycle.");

    SetErrorInfo(0, nullptr);
    // A code without a standard description falls back to its number in hexadecimal.
    FdaCoreUtil::ChainError(MakeHResult(0x80041234), kGraph, nullptr);
    EXPECT_EQ(ChainedText(), u"Error 0x80041234.");
}

TEST_F(ErrorChain, PlainErrorOnTheThreadBecomesTheCause) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    // This error is made by the system call and not by ChainError, yet it must be readable alone
    // and survive as the cause of the next one.
    create->SetDescription(u"disk full");
    ComPtr<IErrorInfo> plain(create);
    SetErrorInfo(0, plain);
    EXPECT_EQ(ChainedText(), u"disk full.");

    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"Writing the row failed.");
    EXPECT_EQ(ChainedText(), u"Writing the row failed.  disk full.");
}

TEST_F(ErrorChain, DescriptionOptions) {
    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"inner");
    // An empty text, unlike a null one, is not replaced by the standard description of the code;
    // the link simply adds nothing to the joined text.
    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"");
    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"outer");
    EXPECT_EQ(ChainedText(VARIANT_TRUE, VARIANT_TRUE), u"outer.  inner.") << "empty texts are left out";
    EXPECT_EQ(ChainedText(VARIANT_FALSE, VARIANT_TRUE), u"outer.");
    EXPECT_EQ(ChainedText(VARIANT_TRUE, VARIANT_FALSE), u"outer  inner");
    // VARIANT_TRUE is -1, so a plain 1 switches both options off: newest error only, and no added
    // stop.
    EXPECT_EQ(ChainedText(1, 1), u"outer") << "only -1 counts as true";

    EXPECT_EQ(GdbCoreUtil::GetChainedErrorDescription(nullptr, VARIANT_TRUE, VARIANT_TRUE), E_POINTER);
    SetErrorInfo(0, nullptr);
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(GdbCoreUtil::GetChainedErrorDescription(&text, VARIANT_TRUE, VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(text, nullptr);
}

TEST_F(ErrorChain, FailedAllocationKeepsTheText) {
    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"inner");
    BSTR text = reinterpret_cast<BSTR>(1);
    {
        com::ScopedAllocationFailure fail(2);  // the first reads the description
        EXPECT_EQ(GdbCoreUtil::GetChainedErrorDescription(&text, VARIANT_TRUE, VARIANT_TRUE), E_OUTOFMEMORY);
    }
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ChainedText(), u"inner.") << "the error is still on the thread";

    // Running out while reading a description is no "no error": the caller learns of it.
    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, u"outer");
    for (VARIANT_BOOL whole : {VARIANT_TRUE, VARIANT_FALSE}) {
        for (int nth : {1, 2}) {
            if (whole == VARIANT_FALSE && nth == 2) continue;  // one description only
            text = reinterpret_cast<BSTR>(1);
            {
                com::ScopedAllocationFailure fail(nth);
                EXPECT_EQ(GdbCoreUtil::GetChainedErrorDescription(&text, whole, VARIANT_TRUE), E_OUTOFMEMORY)
                    << "whole " << whole << ", allocation " << nth;
            }
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(ChainedText(), u"outer.  inner.");
        }
    }

    // Joining texts too long to keep inline allocates too: each allocation may fail.
    const std::u16string longer(60, u'x');
    FdaCoreUtil::ChainError(E_FAIL, kRowBuffer, longer.c_str());
    const std::u16string joined = longer + u".  outer.  inner.";
    int failures = 0;
    // Fails the first allocation, then the second, and so on, until a call succeeds because it
    // needs fewer than nth allocations. The bound keeps the loop finite.
    for (int nth = 1; nth < 50; ++nth) {
        text = nullptr;
        HRESULT hr;
        {
            com::ScopedAllocationFailure fail(nth);
            hr = GdbCoreUtil::GetChainedErrorDescription(&text, VARIANT_TRUE, VARIANT_TRUE);
        }
        // Read after the failure scope has closed, so that this check's own allocations succeed;
        // the chain must be intact after failed and successful calls alike.
        EXPECT_EQ(ChainedText(), joined) << nth;
        if (hr == S_OK) {
            EXPECT_EQ(std::u16string(text), joined);
            SysFreeString(text);
            break;
        }
        ++failures;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << nth;
        EXPECT_EQ(text, nullptr);
    }
    // Guards against a loop that succeeds too early: four failures reach beyond one allocation for
    // each of the three descriptions.
    EXPECT_GE(failures, 4);
}

}  // namespace
