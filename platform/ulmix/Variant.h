// Variant: owner of one VARIANT (it is one, so &v is the VARIANT* of an operation),
// cleared with the holder. Constructors and assignments that must allocate (a text, a
// copy of an array or of a BSTR value) throw std::bad_alloc when memory runs out; Copy,
// ChangeType and the conversions report their HRESULT instead.
#pragma once

#include <type_traits>

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

class QUORVEL_API Variant : public VARIANT {
public:
    Variant() noexcept { VariantInit(this); }
    Variant(const Variant& other);
    Variant(const VARIANT& other);
    Variant(Variant&& other) noexcept;
    // VT_UNKNOWN holding a new reference (null stays null).
    Variant(IUnknown* unknown) noexcept;
    // A 32-bit value stored as `type`: VT_I4 (the default), VT_I2, VT_I1, VT_UI1, VT_UI2,
    // VT_UI4, VT_INT, VT_UINT, VT_ERROR or VT_BOOL (non-zero is VARIANT_TRUE); VT_EMPTY and
    // VT_NULL ignore the value. A value that does not fit the type gives VT_ERROR with
    // DISP_E_OVERFLOW, any other type VT_ERROR with E_INVALIDARG.
    Variant(LONG value, VARTYPE type = VT_I4) noexcept;
    // VT_ARRAY of the array's element type, holding a copy of the array (the caller keeps
    // its own); a null array gives VT_EMPTY, one without an element type VT_ERROR with
    // E_INVALIDARG.
    Variant(SAFEARRAY* array);
    // Any other pointer would silently become VT_BOOL.
    template <typename T>
        requires(!std::is_base_of_v<IUnknown, T> && !std::is_same_v<std::remove_cv_t<T>, char16_t> &&
                 !std::is_same_v<std::remove_cv_t<T>, SAFEARRAY>)
    Variant(T*) = delete;
    Variant(double value) noexcept;
    Variant(LONGLONG value) noexcept;
    Variant(bool value) noexcept;
    // VT_BSTR holding a copy (a null text gives a null BSTR).
    Variant(const OLECHAR* text);
    Variant(const String& text);
    Variant(const BString& text);
    ~Variant() { VariantClear(this); }

    Variant& operator=(const Variant& other);
    Variant& operator=(const VARIANT& other);
    Variant& operator=(Variant&& other) noexcept;
    Variant& operator=(IUnknown* unknown) noexcept { return *this = Variant(unknown); }
    Variant& operator=(SAFEARRAY* array) { return *this = Variant(array); }
    template <typename T>
        requires(!std::is_base_of_v<IUnknown, T> && !std::is_same_v<std::remove_cv_t<T>, char16_t> &&
                 !std::is_same_v<std::remove_cv_t<T>, SAFEARRAY>)
    Variant& operator=(T*) = delete;
    Variant& operator=(LONG value) noexcept { return *this = Variant(value); }
    Variant& operator=(double value) noexcept { return *this = Variant(value); }
    Variant& operator=(LONGLONG value) noexcept { return *this = Variant(value); }
    Variant& operator=(bool value) noexcept { return *this = Variant(value); }
    Variant& operator=(const OLECHAR* text) { return *this = Variant(text); }
    Variant& operator=(const String& text) { return *this = Variant(text); }
    Variant& operator=(const BString& text) { return *this = Variant(text); }

    HRESULT Clear() noexcept { return VariantClear(this); }
    // A deep copy of src (the old value is freed on success only).
    HRESULT Copy(const VARIANT* src) noexcept;
    // Takes src's value without copying; src is left VT_EMPTY.
    HRESULT Attach(VARIANT* src) noexcept;
    // Moves the value into dest (whose old value is cleared); the holder is left VT_EMPTY.
    HRESULT Detach(VARIANT* dest) noexcept;
    // Converts this value (or src's) to `type` in place; on failure the value stays.
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) noexcept;

    // Conversions through VariantChangeType; `out` is written on success only.
    HRESULT ToDouble(double& out) const noexcept;
    HRESULT ToInt64(LONGLONG& out) const noexcept;
    HRESULT ToString(String& out) const;
    HRESULT ToBString(BString& out) const noexcept;

    // Same type and same value: texts by their units (null equals empty), interfaces and
    // arrays by identity, numbers by value (so NaN equals nothing), decimals by digits and
    // scale; VT_EMPTY and VT_NULL equal their own kind.
    bool operator==(const VARIANT& other) const noexcept;
};
