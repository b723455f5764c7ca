#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Guard.h"
#include "platform/com/Heap.h"

namespace {

constexpr IID kSomeInterface = MakeGuid("{6A1B7F4E-2C0D-4E8B-9E51-3D2A7C1B0F44}");

std::u16string Description(IErrorInfo* info) {
    BSTR d = nullptr;
    info->GetDescription(&d);
    std::u16string text(d ? d : u"", SysStringLen(d));
    SysFreeString(d);
    return text;
}

// In the test builds every allocation of the standard library goes through the platform's
// hook, so a failure sweep reaches them: the nth one fails with std::bad_alloc.
TEST(Guard, TheHookFailsTheStandardLibrarysAllocations) {
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_THROW(std::u16string(100, u'x'), std::bad_alloc);
    }
    const int64_t before = com::AllocationAttempts();
    std::vector<int> grown(1000, 7);
    EXPECT_GT(com::AllocationAttempts(), before);
    // Blocks of the standard library are not among the platform's live counts.
    const int64_t live = com::LiveBlocks();
    auto* kept = new std::vector<int>(grown);
    EXPECT_EQ(com::LiveBlocks(), live);
    delete kept;
}

TEST(Guard, RunningOutOfMemoryIsEOutOfMemoryWithErrorInfo) {
    std::vector<std::u16string> texts;
    HRESULT hr;
    {
        com::ScopedAllocationFailure fail(1);
        hr = com::Guard(kSomeInterface, [&] {
            texts.emplace_back(200, u'y');
            return S_OK;
        });
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_TRUE(texts.empty());
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    GUID guid = GUID_NULL;
    info->GetGUID(&guid);
    EXPECT_EQ(guid, kSomeInterface);
    EXPECT_EQ(Description(info), u"Out of memory.");

    // length_error (a size no container can hold) counts the same.
    EXPECT_EQ(com::Guard(kSomeInterface, [&] {
                  std::vector<char> v;
                  v.reserve(v.max_size() + 1);
                  return S_OK;
              }),
              E_OUTOFMEMORY);
    SetErrorInfo(0, nullptr);
    // Without a failure the body's own result passes through.
    EXPECT_EQ(com::Guard(kSomeInterface, [] { return S_FALSE; }), S_FALSE);
}

TEST(Guard, SetErrorPutsAFreshErrorOrNone) {
    EXPECT_EQ(com::SetError(E_INVALIDARG, kSomeInterface, u"Source", u"First."), E_INVALIDARG);
    EXPECT_EQ(com::SetError(E_FAIL, kSomeInterface, nullptr, u"Second."), E_FAIL);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    EXPECT_EQ(Description(info), u"Second.");
    BSTR source = nullptr;
    info->GetSource(&source);
    EXPECT_EQ(SysStringLen(source), 0u);
    SysFreeString(source);
    // Without memory for the error the thread keeps no error at all, not the earlier one.
    com::SetError(E_INVALIDARG, kSomeInterface, u"Source", u"Earlier.");
    {
        com::ScopedAllocationFailure fail(1, true);
        EXPECT_EQ(com::SetError(E_FAIL, kSomeInterface, u"Source", u"Not made."), E_FAIL);
    }
    ComPtr<IErrorInfo> none;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
}

}  // namespace
