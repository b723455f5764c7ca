// Attribute rules: kept in the catalog table GDB_AttributeRules (made with the first rule),
// read once per table object, and applied by the table's insert.
#include "platform/gdb/AttributeRules.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

namespace {

// Runs before each rule is added, hence IF NOT EXISTS. Value has no declared type, so SQLite keeps
// it in the storage class it was bound with. The NOCASE key lets DeleteRule match a name whatever
// the case of its ASCII letters.
constexpr const char* kRulesTable =
    "CREATE TABLE IF NOT EXISTS GDB_AttributeRules ("
    " ItemID INTEGER NOT NULL, Name TEXT NOT NULL COLLATE NOCASE, FieldName TEXT NOT NULL COLLATE NOCASE,"
    " Value, PRIMARY KEY (ItemID, Name));";

// SQLite takes the length in bytes, two per UTF-16 unit: "Area" is 4 units and 8 bytes.
// SQLITE_TRANSIENT makes it copy the text, so the view need not outlive the call.
void Bind(sqlite3_stmt* s, int i, std::u16string_view t) {
    sqlite3_bind_text16(s, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_TRANSIENT);
}

std::u16string Column(sqlite3_stmt* s, int i) {
    // The text is fetched before its size is asked for, because this call may convert the value to
    // UTF-16 and the byte count has to be that of the converted text. A NULL column gives an empty
    // string.
    const void* t = sqlite3_column_text16(s, i);
    return t ? std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i)) / 2)
             : std::u16string();
}

// Checked both when a rule is added and when rules are loaded. A type not listed here is refused,
// so a new field type takes no rules until it is added to the list.
bool TakesRule(tavoFieldType type) {
    switch (type) {
        case tavoFieldTypeSmallInteger:
        case tavoFieldTypeInteger:
        case tavoFieldTypeSingle:
        case tavoFieldTypeDouble:
        case tavoFieldTypeString:
        case tavoFieldTypeDate:
        case tavoFieldTypeGUID: return true;
        default: return false;
    }
}

}  // namespace

// The part of a Table that holds its rules. The insert first calls Evaluate for a row and then
// reads each value through ValueFor. Between the two calls m_pending points into the values of
// m_rules, so whatever moves or removes a rule must also clear m_pending.
class AttributeRulesPart final : public IAttributeRules, public IAttributeRuleEvaluation {
public:
    AttributeRulesPart(IUnknown* outer, Table* table) : m_outer(outer), m_table(table) {}
    GDB_PART_UNKNOWN(m_outer)

    bool Query(REFIID riid, void** ppv) {
        if (riid == IAttributeRules::iid) *ppv = static_cast<IAttributeRules*>(this);
        else if (riid == IAttributeRuleEvaluation::iid) *ppv = static_cast<IAttributeRuleEvaluation*>(this);
        else return false;
        // The caller gets a reference of its own, as COM requires of a successful query.
        AddRef();
        return true;
    }

    HRESULT AddCalculationRule(LPCOLESTR name, LPCOLESTR fieldName, const VARIANT& value) override {
        constexpr REFIID iid = IAttributeRules::iid;
        return m_table->GetWorkspace()->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(iid); FAILED(hr)) return hr;
            std::u16string ruleName = ToText(name);
            // Trim serves only to refuse a blank name. The name is kept as given, so " a" and "a"
            // are two different rules.
            if (Trim(ruleName).empty()) return Fail(E_INVALIDARG, iid, u"An attribute rule needs a name.");
            const TableDef& def = *m_table->Def();
            LONG index = def.FindField(ToText(fieldName));
            if (index < 0) return Fail(GDB_E_FIELD_NOT_FOUND, iid, u"The field was not found.");
            const FieldDef& field = def.fields[index];
            if (!TakesRule(field.type)) return Fail(E_INVALIDARG, iid, u"The field cannot be calculated by an attribute rule.");
            // Usable has loaded the rules by now, so a duplicate gets its own error here instead
            // of a constraint failure from the primary key.
            for (const Rule& r : m_rules)
                if (EqualNoCase(r.name, ruleName)) return Fail(GDB_E_RULE_EXISTS, iid, u"An attribute rule of that name exists already.");
            Rule rule{ruleName, index, {}};
            // The conversion is done once, here. A value that does not fit fails before anything
            // is written, and an insert later only has to copy the result.
            HRESULT hr = ConvertToField(field, def.oid64, value, &rule.value.Get());
            if (FAILED(hr)) return Fail(hr, iid, u"The value does not fit the field.");
            m_rules.reserve(m_rules.size() + 1);  // nothing to fail once the rule is written
            Workspace* ws = m_table->GetWorkspace();
            Connection& db = ws->Db();
            // The catalog is written first and m_rules changes only on success, so a failed write
            // leaves the rules in memory as they were. The rules table is made in the same step as
            // its first row.
            hr = ws->WriteStep(iid, "AttributeRules::AddCalculationRule", u"The attribute rule could not be added.", [&] {
                int rc = db.Exec(kRulesTable);
                Statement s;
                if (rc == SQLITE_OK)
                    rc = db.Prepare(u"INSERT INTO GDB_AttributeRules (ItemID, Name, FieldName, Value) VALUES (?, ?, ?, ?)", s);
                if (rc != SQLITE_OK) return rc;
                sqlite3_bind_int64(s.Get(), 1, def.id);
                Bind(s.Get(), 2, rule.name);
                Bind(s.Get(), 3, field.name);
                rc = BindValue(s.Get(), 4, field, rule.value.Get());
                if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
                // A statement that returns no rows ends with SQLITE_DONE, which is turned into
                // SQLITE_OK as the step's success value.
                return rc == SQLITE_DONE ? SQLITE_OK : rc;
            });
            // Cleared even when the write failed, because the reserve above may already have moved
            // the rules that m_pending points to.
            m_pending.clear();
            if (SUCCEEDED(hr)) m_rules.push_back(std::move(rule));
            return hr;
        });
    }

    HRESULT DeleteRule(LPCOLESTR name) override {
        constexpr REFIID iid = IAttributeRules::iid;
        return m_table->GetWorkspace()->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(iid); FAILED(hr)) return hr;
            std::u16string ruleName = ToText(name);
            size_t at = 0;
            while (at < m_rules.size() && !EqualNoCase(m_rules[at].name, ruleName)) ++at;
            // An unknown name is answered from memory, without touching the database.
            if (at == m_rules.size()) return S_FALSE;
            Workspace* ws = m_table->GetWorkspace();
            HRESULT hr = ws->WriteStep(iid, "AttributeRules::DeleteRule", u"The attribute rule could not be deleted.", [&] {
                Statement s;
                int rc = ws->Db().Prepare(u"DELETE FROM GDB_AttributeRules WHERE ItemID = ? AND Name = ?", s);
                if (rc != SQLITE_OK) return rc;
                sqlite3_bind_int64(s.Get(), 1, m_table->Def()->id);
                Bind(s.Get(), 2, ruleName);
                rc = sqlite3_step(s.Get());
                return rc == SQLITE_DONE ? SQLITE_OK : rc;
            });
            if (FAILED(hr)) return hr;
            // Erasing shifts the later rules down one place. With rules A, B, C and A deleted, a
            // pointer to B's value would then read C's.
            m_pending.clear();
            m_rules.erase(m_rules.begin() + static_cast<std::ptrdiff_t>(at));
            return S_OK;
        });
    }

    HRESULT get_RuleCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        // The count is zeroed beforehand, so a failure inside leaves 0. Asking for the count loads
        // the rules if that has not happened yet.
        return m_table->GetWorkspace()->Call(IAttributeRules::iid, [&]() -> HRESULT {
            if (HRESULT hr = Usable(IAttributeRules::iid); FAILED(hr)) return hr;
            *count = static_cast<LONG>(m_rules.size());
            return S_OK;
        });
    }

    HRESULT DisableEvaluation() override {
        return m_table->GetWorkspace()->Call(IAttributeRuleEvaluation::iid, [&] {
            ++m_disabled;
            return S_OK;
        });
    }
    HRESULT EnableEvaluation() override {
        return m_table->GetWorkspace()->Call(IAttributeRuleEvaluation::iid, [&]() -> HRESULT {
            // The counter stops at zero, so a surplus enable cannot cancel a disable made after
            // it.
            if (m_disabled == 0) return S_FALSE;
            --m_disabled;
            return S_OK;
        });
    }
    HRESULT get_IsEvaluationEnabled(VARIANT_BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        return m_table->GetWorkspace()->Call(IAttributeRuleEvaluation::iid, [&] {
            *enabled = m_disabled == 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }

    // Runs the rules on a row about to be inserted: into the row itself (a row that stores
    // itself shows what was stored), or, for a caller's buffer, as the values that the
    // insert writes in place of the buffer's (ValueFor), leaving the buffer as it was.
    HRESULT Evaluate(Row& row, bool intoRow) {
        // Cleared before anything can return, so that values prepared for the previous row are not
        // written into this one, even when evaluation is off or the rules cannot be loaded.
        m_pending.clear();
        if (m_disabled > 0) return S_OK;
        if (HRESULT hr = Usable(ICursor::iid); FAILED(hr)) return hr;
        if (!intoRow) {
            if (m_rules.empty()) return S_OK;
            return com::Guard(ICursor::iid, [&] {
                // One entry per field, null where no rule applies. When two rules name the same
                // field the later one overwrites the earlier: rules setting field 3 to 1 and then
                // to 2 leave the pointer at 2.
                m_pending.assign(row.m_values.size(), nullptr);
                for (const Rule& r : m_rules) m_pending[static_cast<size_t>(r.field)] = &r.value.Get();
                return S_OK;
            });
        }
        for (const Rule& r : m_rules) {
            VARIANT& target = row.m_values[static_cast<size_t>(r.field)];
            VARIANT copy{};
            // The copy is made before the old value is cleared, so if it fails this field keeps
            // what it had. Fields set by earlier rules in the loop stay changed.
            if (HRESULT hr = VariantCopy(&copy, &r.value.Get()); FAILED(hr)) return Fail(hr, ICursor::iid, u"The attribute rule could not be evaluated.");
            VariantClear(&target);
            // A plain assignment hands the copy's contents to the row, which owns them from here
            // on; clearing the copy as well would free them twice.
            target = copy;
            row.MarkDirty(static_cast<size_t>(r.field));
        }
        return S_OK;
    }

    // An empty m_pending makes every index fall through to the row's own value. The reference may
    // point into a rule, so it must be used before the next Evaluate or change of rules.
    const VARIANT& ValueFor(const Row& row, size_t i) const {
        return i < m_pending.size() && m_pending[i] ? *m_pending[i] : row.m_values[i];
    }

private:
    struct Rule {
        std::u16string name;
        // Index into the table's fields, and equally into a row's m_values and m_pending.
        LONG field;
        Value value;  // in the field's form
    };

    // The rules of the table, read from the catalog at the first use.
    HRESULT Usable(REFIID iid) {
        if (HRESULT hr = m_table->CheckUsable(iid); FAILED(hr)) return hr;
        if (m_loaded) return S_OK;
        const TableDef& def = *m_table->Def();
        Connection& db = m_table->GetWorkspace()->Db();
        Statement s;
        int rc = db.Prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'GDB_AttributeRules'", s);
        if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
        // No rules table means that no rule was ever added. This is remembered too, so later
        // inserts do not query again.
        if (rc == SQLITE_DONE) {
            m_loaded = true;
            return S_OK;
        }
        // Rowid order is the order in which rules were added, the same as push_back gives in
        // memory. It decides which of two rules on one field wins.
        if (rc == SQLITE_ROW) rc = db.Prepare(u"SELECT Name, FieldName, Value FROM GDB_AttributeRules WHERE ItemID = ? ORDER BY rowid", s);
        if (rc != SQLITE_OK && rc != SQLITE_ROW)
            return SqlFail(db, rc, iid, "AttributeRules::Load", u"The attribute rules could not be read.");
        sqlite3_bind_int64(s.Get(), 1, def.id);
        // Rules are gathered in a local list and moved over only when all were read, so a failure
        // leaves m_loaded false and the next call tries again.
        std::vector<Rule> rules;
        HRESULT hr = S_OK;
        while (SUCCEEDED(hr) && (rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
            LONG index = def.FindField(Column(s.Get(), 1));
            if (index < 0 || !TakesRule(def.fields[index].type)) continue;  // the field was deleted since
            Rule rule{Column(s.Get(), 0), index, {}};
            hr = ReadColumn(s.Get(), 2, def.fields[index], def.oid64, &rule.value.Get());
            rules.push_back(std::move(rule));
        }
        if (FAILED(hr) || rc != SQLITE_DONE) {
            return FAILED(hr) ? Fail(hr, iid, u"The attribute rules could not be read.")
                              : SqlFail(db, rc, iid, "AttributeRules::Load", u"The attribute rules could not be read.");
        }
        m_rules = std::move(rules);
        m_loaded = true;
        return S_OK;
    }

    // Plain pointers without references: the table owns this part through its m_rules, and a
    // counted reference back would keep both alive for good.
    IUnknown* m_outer;
    Table* m_table;
    std::vector<Rule> m_rules;
    bool m_loaded = false;
    LONG m_disabled = 0;
    std::vector<const VARIANT*> m_pending;  // per field: the value an insert writes, or null
};

// Defined here because AttributeRulesPart is a complete type only in this file.
void AttributeRulesPartDeleter::operator()(AttributeRulesPart* part) const noexcept { delete part; }

bool Table::QueryAttributeRules(REFIID riid, void** ppv) {
    if (riid != IAttributeRules::iid && riid != IAttributeRuleEvaluation::iid) return false;
    // The lock keeps two threads from each creating a part. False is returned for other interfaces
    // and also when memory runs out.
    std::lock_guard<std::recursive_mutex> lock(m_workspace->Lock());
    if (!m_rules) m_rules.reset(new (std::nothrow) AttributeRulesPart(static_cast<ITable*>(this), this));
    return m_rules && m_rules->Query(riid, ppv);
}

HRESULT Table::EvaluateInsertRules(Row& row, bool intoRow) {
    // The part is made even if nobody asked for its interfaces, since the catalog may hold rules
    // added earlier. No lock is taken here, so the caller must hold the workspace's.
    if (!m_rules) m_rules.reset(new (std::nothrow) AttributeRulesPart(static_cast<ITable*>(this), this));
    if (!m_rules) return com::OutOfMemory(ICursor::iid);
    return m_rules->Evaluate(row, intoRow);
}

const VARIANT& Table::InsertValue(const Row& row, size_t i) const { return m_rules ? m_rules->ValueFor(row, i) : row.m_values[i]; }

}  // namespace gdb
