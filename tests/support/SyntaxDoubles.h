// A SQL syntax of a dialect without qualified names: it parses a name only when it holds
// no ".", so every qualified name fails with E_INVALIDARG (the dialect a caller may pass
// beside a workspace whose own syntax reads them).
#pragma once

#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/SqlSyntax.h"

namespace testing_support {

class UnqualifiedSqlSyntax final : public com::Object<ISQLSyntax> {
public:
    static ComPtr<ISQLSyntax> Create() {
        ComPtr<ISQLSyntax> syntax;
        syntax.Attach(new UnqualifiedSqlSyntax);
        return syntax;
    }
    HRESULT ParseTableName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table) override {
        return Parse(fullName, {database, owner, table});
    }
    HRESULT ParseColumnName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table, BSTR* column) override {
        return Parse(fullName, {database, owner, table, column});
    }
    HRESULT QualifyTableName(LPCOLESTR, LPCOLESTR, LPCOLESTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT QualifyColumnName(LPCOLESTR, LPCOLESTR, BSTR*) override { return E_NOTIMPL; }

private:
    // The name fills the last out-parameter; the others are empty.
    static HRESULT Parse(LPCOLESTR fullName, std::initializer_list<BSTR*> outs) {
        const std::u16string_view name = fullName ? std::u16string_view(fullName) : std::u16string_view();
        if (name.empty() || name.find(u'.') != std::u16string_view::npos) return E_INVALIDARG;
        size_t k = 0;
        for (BSTR* out : outs) {
            ++k;
            if (!out) continue;
            *out = k == outs.size() ? SysAllocStringLen(name.data(), static_cast<UINT>(name.size())) : SysAllocString(u"");
        }
        return S_OK;
    }
};

}  // namespace testing_support
