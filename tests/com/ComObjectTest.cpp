#include <gtest/gtest.h>

#include "platform/com/ComObject.h"

namespace {

struct IShape : IUnknown {
    static constexpr IID iid = MakeGuid("{3B6E2A10-5C4D-4F8E-9A21-7D0C1E2F3A41}");
    virtual int Sides() = 0;
};
// Extends IShape: an object that has it answers IShape's id too.
struct IPolygon : IShape {
    static constexpr IID iid = MakeGuid("{3B6E2A11-5C4D-4F8E-9A21-7D0C1E2F3A41}");
    using Base = IShape;
    virtual int Corners() = 0;
};
struct INamed : IUnknown {
    static constexpr IID iid = MakeGuid("{3B6E2A12-5C4D-4F8E-9A21-7D0C1E2F3A41}");
    virtual const char* Name() = 0;
};

class Square final : public com::Object<IPolygon, INamed> {
public:
    explicit Square(bool* deleted) : m_deleted(deleted) {}
    ~Square() override { *m_deleted = true; }
    int Sides() override { return 4; }
    int Corners() override { return 4; }
    const char* Name() override { return "square"; }

private:
    bool* m_deleted;
};

TEST(ComObject, AnswersItsInterfacesTheirBasesAndOneIUnknown) {
    bool deleted = false;
    ComPtr<Square> square = com::MakeObject<Square>(&deleted);
    ASSERT_TRUE(square);

    ComPtr<IPolygon> polygon(square.Get());
    ComPtr<IShape> shape(square.Get());
    ComPtr<INamed> named(square.Get());
    ASSERT_TRUE(polygon && shape && named);
    EXPECT_EQ(shape->Sides(), 4);
    EXPECT_STREQ(named->Name(), "square");

    // Every interface leads to the same IUnknown.
    IUnknown* fromShape = nullptr;
    IUnknown* fromNamed = nullptr;
    ASSERT_EQ(shape->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&fromShape)), S_OK);
    ASSERT_EQ(named->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&fromNamed)), S_OK);
    EXPECT_EQ(fromShape, fromNamed);
    fromShape->Release();
    fromNamed->Release();

    // An interface it does not have: E_NOINTERFACE with the out pointer cleared.
    void* other = &deleted;
    EXPECT_EQ(square->QueryInterface(IDispatch::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(square->QueryInterface(IShape::iid, nullptr), E_POINTER);

    // One reference for the creator plus one per pointer; the last release deletes.
    EXPECT_EQ(square->AddRef(), 5u);
    EXPECT_EQ(square->Release(), 4u);
    polygon.Reset();
    shape.Reset();
    named.Reset();
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(square->TryAddRef());
    square->Release();
    square.Reset();
    EXPECT_TRUE(deleted);
}

}  // namespace
