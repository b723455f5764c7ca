// Helpers of the delta-database tests: a folder of the test's own, engine fields read
// back, and the thread's error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datachanges/DeltaDatabase.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Names.h"
#include "platform/ulmix/Text.h"
#include "tests/support/SettingsScope.h"
#include "tests/support/SqliteFile.h"

namespace deltatest {

using testing_support::SqliteFile;
using testing_support::SqlRow;
using testing_support::SqlValue;

// One field as the engine reports it.
struct FieldInfo {
    std::u16string name;
    tavoFieldType type;
    LONG length;
    bool nullable;
    bool operator==(const FieldInfo&) const = default;
};
inline void PrintTo(const FieldInfo& f, std::ostream* os) {
    *os << "{" << Utf16ToUtf8(f.name) << ", type " << f.type << ", length " << f.length
        << (f.nullable ? ", null}" : "}");
}
std::vector<FieldInfo> FieldsOf(ITable* table);

// The interface id of the thread's error (GUID_NULL when there is none); the error stays.
GUID ErrorGuid();

class DeltaTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    std::string File(const std::string& name) const { return m_settings.Folder() + "/" + name; }
    std::u16string Path(const std::string& name) const { return Utf8ToUtf16(File(name)); }
    // A new delta database with its system tables stored in `tables`.
    ComPtr<IWorkspace> NewDelta(const std::string& name, DataChangesExporterUtil::SysTablesRec& tables,
                                bool withEditResults = true);
    // A plain table OBJECTID, NAME in a workspace.
    ComPtr<ITable> NewPlainTable(IWorkspace* workspace, const std::u16string& name);

    ScopedSettings m_settings;
};

}  // namespace deltatest
