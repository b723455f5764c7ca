/*
 * Checks the error slot that SetErrorInfo fills and GetErrorInfo empties, and the error objects
 * that travel through it. NewError builds an object through ICreateErrorInfo and hands it back as
 * an IErrorInfo, and Description reads its text out again. The slot belongs to the thread and
 * outlives a test, so a test that fills it on the main thread takes the error out again before it
 * ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/com/ErrorInfo.h"

namespace {

constexpr IID kSource = MakeGuid("{2D04C042-7766-11D0-B77D-00805F7CED21}");

ComPtr<IErrorInfo> NewError(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetGUID(kSource);
    create->SetSource(u"Quorvel.Test");
    create->SetDescription(description);
    create->SetHelpContext(42);
    // Building this ComPtr asks the object for IErrorInfo and stays null if the object refuses, so
    // a caller can test the result.
    return ComPtr<IErrorInfo>(create.Get());
}

std::u16string Description(IErrorInfo* info) {
    BSTR text = nullptr;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    std::u16string out(text ? text : u"");
    // The caller owns the text it was handed, so it is freed here, after the copy is made.
    SysFreeString(text);
    return out;
}

TEST(ErrorInfo, GetHandsOutAndClears) {
    ComPtr<IErrorInfo> error = NewError(u"The table does not exist");
    ASSERT_TRUE(error);
    ASSERT_EQ(SetErrorInfo(0, error), S_OK);

    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_TRUE(IsSameObject(got, error));
    EXPECT_EQ(Description(got), u"The table does not exist");
    GUID guid;
    ASSERT_EQ(got->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kSource);
    DWORD context = 0;
    got->GetHelpContext(&context);
    EXPECT_EQ(context, 42u);

    // The second call finds the slot empty.
    ComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_FALSE(again);
}

TEST(ErrorInfo, SetNullClearsAndReferencesAreCounted) {
    ComPtr<IErrorInfo> error = NewError(u"first");
    ASSERT_EQ(SetErrorInfo(0, error), S_OK);
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    ComPtr<IErrorInfo> got;
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);

    // The slot holds its own reference: the caller may let go first.
    IErrorInfo* raw = error.Get();
    // The count goes to 2 here, back to 1 when error lets go, and to 2 again when the slot takes
    // its own reference. The Release below therefore returns 1.
    raw->AddRef();
    error = nullptr;
    ASSERT_EQ(SetErrorInfo(0, raw), S_OK);
    EXPECT_EQ(raw->Release(), 1u);  // the slot's reference remains
    // A new error replaces the old one, which the slot releases.
    ASSERT_EQ(SetErrorInfo(0, NewError(u"second")), S_OK);
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(Description(got), u"second");
}

TEST(ErrorInfoThreads, EachThreadHasItsOwnSlot) {
    ASSERT_EQ(SetErrorInfo(0, NewError(u"main thread")), S_OK);
    // Starts as E_FAIL so that S_FALSE can come only from the call on the thread. A slot shared
    // between threads would hand out the main thread's error and give S_OK.
    HRESULT seen = E_FAIL;
    std::thread([&] {
        ComPtr<IErrorInfo> other;
        seen = GetErrorInfo(0, &other);
        // An error left on a thread that ends is released with it (the sanitizer run
        // would report the leak).
        SetErrorInfo(0, NewError(u"left behind"));
    }).join();
    EXPECT_EQ(seen, S_FALSE);
    ComPtr<IErrorInfo> mine;
    ASSERT_EQ(GetErrorInfo(0, &mine), S_OK);
    EXPECT_EQ(Description(mine), u"main thread");
}

TEST(ErrorInfo, ObjectAnswersBothInterfaces) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    ComPtr<IErrorInfo> info(create.Get());
    ASSERT_TRUE(info);
    EXPECT_TRUE(IsSameObject(create, info));
    EXPECT_EQ(Description(info), u"");  // nothing set: empty texts
    create->SetDescription(nullptr);
    EXPECT_EQ(Description(info), u"");
    ComPtr<ISupportErrorInfo> support(create.Get());
    EXPECT_FALSE(support);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

}  // namespace
