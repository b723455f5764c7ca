/*
 * Keeps a list of entries with a hash index beside it: m_entries holds the order, m_positions
 * leads from a name to a place in that list, so a lookup needs no scan. AddFieldIndex grows the
 * two in step, and since entries are never removed or moved, stored positions stay right.
 * get_FieldNames builds a snapshot of the names when first asked and shares it until the next new
 * entry.
 */
#include "platform/service/FieldsIndexes.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/service/ServiceRegistration.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

using Names = std::vector<std::u16string>;

// The names of a map as they were when it was taken; it never changes.
class NameList final : public com::Object<IStringArray> {
public:
    explicit NameList(Names names) : m_names(std::move(names)) {}

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_names.size());
        return S_OK;
    }
    HRESULT get_Element(LONG index, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_names.size()) return E_INVALIDARG;
        const std::u16string& name = m_names[static_cast<size_t>(index)];
        *text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    // One list is shared by the callers of get_FieldNames, so a change made by one would show up
    // for the others; hence the changing methods refuse.
    HRESULT put_Element(LONG, LPCOLESTR) override { return E_ACCESSDENIED; }
    HRESULT Add(LPCOLESTR) override { return E_ACCESSDENIED; }
    HRESULT Insert(LONG, LPCOLESTR) override { return E_ACCESSDENIED; }
    HRESULT Remove(LONG) override { return E_ACCESSDENIED; }
    HRESULT RemoveAll() override { return E_ACCESSDENIED; }

private:
    ~NameList() override = default;
    const Names m_names;
};

class FieldsIndexes final : public com::Object<IFSFieldsIndexes> {
public:
    HRESULT AddFieldIndex(LPCOLESTR name, LONG fieldIndex, LONG propertyIndex) override {
        std::u16string_view text = TextView(name);
        if (text.empty()) return E_INVALIDARG;
        return com::Guard(IFSFieldsIndexes::iid, [&]() -> HRESULT {
            // A repeated name leaves the cached name list in place too: adding "NAME" after "Name"
            // changes nothing.
            if (m_positions.contains(text)) return S_FALSE;
            // Everything that can run out of memory comes before the first change.
            Entry entry{std::u16string(text), fieldIndex, propertyIndex};
            m_entries.reserve(m_entries.size() + 1);
            // The size is the place the entry takes in the next statement. With room already
            // reserved, that push_back cannot throw, which would otherwise leave a position
            // pointing past the end of m_entries.
            m_positions.emplace(std::u16string(text), m_entries.size());
            m_entries.push_back(std::move(entry));
            // Drops only the map's own reference; a caller still holding the old list keeps
            // reading the old names.
            m_nameList.Reset();
            return S_OK;
        });
    }

    HRESULT GetFieldIndex(LPCOLESTR name, LONG* fieldIndex, LONG* propertyIndex) override {
        if (!fieldIndex || !propertyIndex) return E_POINTER;
        // With the entries ("ID", 0, 2) and ("Name", 3, 0), a search for "NAME" finds position 1
        // and hands out 3 and 0.
        auto found = m_positions.find(TextView(name));
        if (found == m_positions.end()) {
            *fieldIndex = -1;
            *propertyIndex = -1;
            return S_FALSE;
        }
        const Entry& entry = m_entries[found->second];
        *fieldIndex = entry.field;
        *propertyIndex = entry.property;
        return S_OK;
    }

    HRESULT put_GeometryFieldIndex(LONG index) override {
        // Refusing negative values keeps -1 free as the mark for "not set", on which the next test
        // relies.
        if (index < 0) return E_INVALIDARG;
        if (m_geometry >= 0) return S_FALSE;
        m_geometry = index;
        return S_OK;
    }
    HRESULT get_GeometryFieldIndex(LONG* index) override {
        if (!index) return E_POINTER;
        *index = m_geometry;
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_entries.size());
        return S_OK;
    }

    HRESULT get_FieldNames(IStringArray** names) override {
        if (!names) return E_POINTER;
        *names = nullptr;
        return com::Guard(IFSFieldsIndexes::iid, [&]() -> HRESULT {
            // This getter writes m_nameList without a lock, so even two readers must not call it
            // at the same time. If making the list fails, the member stays null and the next call
            // tries again.
            if (!m_nameList) {
                Names current;
                current.reserve(m_entries.size());
                for (const Entry& entry : m_entries) current.push_back(entry.name);
                m_nameList = com::MakeObject<NameList>(std::move(current));
                if (!m_nameList) return com::OutOfMemory(IFSFieldsIndexes::iid);
            }
            return com::HandOut(static_cast<IStringArray*>(m_nameList.Get()), names);
        });
    }

private:
    ~FieldsIndexes() override = default;

    struct Entry {
        std::u16string name;
        LONG field;
        LONG property;
    };
    std::vector<Entry> m_entries;  // in the order they were added
    // Each value is below m_entries.size(), which lets GetFieldIndex use it without a range check.
    std::unordered_map<std::u16string, size_t, StringHashNoCase, StringEqualNoCase> m_positions;
    LONG m_geometry = -1;
    ComPtr<NameList> m_nameList;  // the names as last handed out; dropped when one is added
};

}  // namespace

// The class is local to this unit, so this function is how RegisterServiceClasses gets a factory
// for it.
HRESULT CreateFSFieldsIndexes(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<FieldsIndexes>()(outer, riid, ppv);
}
