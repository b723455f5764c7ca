/*
 * Checks how a workspace finds the extension that owns a dataset type. Extensions are added
 * through the workspace's edit interface and then asked in the order they were added; the first
 * that succeeds and answers with a non-zero value wins. The two fakes cover the ways an extension
 * can fail to be the owner: lacking the interface, returning an error, or not listing the type.
 * Each fake reports its own object count, so the count also tells which one was found.
 */
#include "platform/gdb/WorkspaceExtensions.h"

#include <set>

#include "platform/com/ComObject.h"
#include "platform/gdb/Replica.h"
#include "tests/support/GdbFixture.h"

namespace {

using namespace gdbtest;

// An extension that owns the dataset types it is given (answering `answer` for them) and
// counts `count` objects for any mapping.
class OwningExtension final : public com::Object<IWorkspaceExtensionDatasetTypes, IWorkspaceExtensionObjectCount> {
public:
    OwningExtension(std::set<LONG> types, LONG count, VARIANT_BOOL answer = VARIANT_TRUE, HRESULT result = S_OK)
        : m_types(std::move(types)), m_count(count), m_answer(answer), m_result(result) {}
    // The answer is written before the result is returned, so an extension built with E_FAIL says
    // yes and fails at once. A caller that looks at the answer alone would take it for the owner.
    HRESULT OwnsDatasetType(tavoDatasetType type, VARIANT_BOOL* owns) override {
        *owns = m_types.count(type) ? m_answer : VARIANT_FALSE;
        return m_result;
    }
    HRESULT GetObjectCount(INameMapping*, LONG* count) override {
        *count = m_count;
        return S_OK;
    }

private:
    std::set<LONG> m_types;
    LONG m_count;
    VARIANT_BOOL m_answer;
    HRESULT m_result;
};

// An extension that says nothing about dataset types.
class SilentExtension final : public com::Object<IWorkspaceExtensionObjectCount> {
public:
    HRESULT GetObjectCount(INameMapping*, LONG* count) override {
        *count = 99;
        return S_OK;
    }
};

using WorkspaceExtensions = GdbTest;

// Asks once with no extension added and then with five, placed so that a wrong choice is visible:
// the ones that must be passed over stand before the right owner, and a second valid owner stands
// after it.
TEST_F(WorkspaceExtensions, TheFirstOwnerOfATypeIsFound) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IWorkspaceExtensionContainer> container(ws.Get());
    ASSERT_TRUE(container);
    EXPECT_TRUE(IsSameObject(container.Get(), ws.Get()));
    // A non-null junk value, so the null check below proves that the call clears the pointer when
    // it finds nothing.
    IUnknown* raw = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(container->FindExtensionByDatasetType(tavoDTCadastralFabric, -1, &raw), S_FALSE);  // none added
    EXPECT_EQ(raw, nullptr);

    ComPtr<IWorkspaceExtensionsEdit> edit(ws.Get());
    ComPtr<IUnknown> silent, failing, unsure, fabric, second;
    silent.Attach(static_cast<IWorkspaceExtensionObjectCount*>(new SilentExtension()));
    // The cast picks one base, because a class with two COM interfaces has two paths to IUnknown.
    // Attach takes over the reference the new object starts with instead of adding one.
    failing.Attach(static_cast<IWorkspaceExtensionDatasetTypes*>(new OwningExtension({22}, 1, VARIANT_TRUE, E_FAIL)));
    unsure.Attach(static_cast<IWorkspaceExtensionDatasetTypes*>(new OwningExtension({29}, 2, 1)));  // non-zero is yes
    fabric.Attach(static_cast<IWorkspaceExtensionDatasetTypes*>(new OwningExtension({22}, 7)));
    second.Attach(static_cast<IWorkspaceExtensionDatasetTypes*>(new OwningExtension({22, 29}, 8)));
    for (IUnknown* e : {silent.Get(), failing.Get(), unsure.Get(), fabric.Get(), second.Get()}) ASSERT_EQ(edit->AddExtension(e), S_OK);

    // For the fabric type, silent has no say, failing returns an error, unsure lists only 29, and
    // fabric answers before second is reached. For 29, unsure wins with the answer 1, although
    // VARIANT_TRUE is -1. Topology is listed by none, so the result is S_FALSE and a null owner.
    struct Case {
        tavoDatasetType type;
        IUnknown* owner;
    } cases[] = {{tavoDTCadastralFabric, fabric.Get()}, {tavoDatasetType(29), unsure.Get()}, {tavoDTTopology, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<LONG>(c.type));
        ComPtr<IUnknown> owner;
        EXPECT_EQ(container->FindExtensionByDatasetType(c.type, -1, &owner), c.owner ? S_OK : S_FALSE);
        EXPECT_TRUE(c.owner ? IsSameObject(owner.Get(), c.owner) : !owner);
    }
    ComPtr<IUnknown> owner;
    ASSERT_EQ(container->FindExtensionByDatasetType(tavoDTCadastralFabric, -1, &owner), S_OK);
    ComPtr<IWorkspaceExtensionObjectCount> counting(owner.Get());
    LONG count = 0;
    ASSERT_TRUE(counting);
    EXPECT_EQ(counting->GetObjectCount(nullptr, &count), S_OK);
    // 7 is the count given to fabric; 1 would mean the failing extension was taken, 8 the later
    // owner.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(container->FindExtensionByDatasetType(tavoDTCadastralFabric, -1, nullptr), E_POINTER);
}

}  // namespace
