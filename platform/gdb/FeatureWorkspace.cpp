// The feature-class side of the workspace's IFeatureWorkspace.
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/BString.h"

namespace gdb {

// Opens the class outside any version by passing null as the version. The out pointer is checked
// and cleared before Call, so a caller finds null there after a failure.
HRESULT Workspace::OpenFeatureClass(LPCOLESTR name, IFeatureClass** featureClass) {
    if (!featureClass) return E_POINTER;
    *featureClass = nullptr;
    return Call(IFeatureWorkspace::iid, [&] { return OpenFeatureClassIn(nullptr, name, featureClass); });
}

// A feature class is opened as a table whose object is then asked for IFeatureClass. The pointer
// is written without a check, so callers must pass a valid one.
HRESULT Workspace::OpenFeatureClassIn(VersionWorkspace* version, LPCOLESTR name, IFeatureClass** featureClass) {
    *featureClass = nullptr;
    ComPtr<ITable> table;
    HRESULT hr = OpenTableIn(version, name, &table);
    if (FAILED(hr)) return hr;
    ComPtr<IFeatureClass> fc(table.Get());
    // A table that opens but does not answer IFeatureClass gets the same error code as a missing
    // one; only the message tells them apart.
    if (!fc) return Fail(GDB_E_TABLE_NOT_FOUND, IFeatureWorkspace::iid, u"The table is not a feature class.");
    *featureClass = fc.Detach();
    return S_OK;
}

HRESULT Workspace::CreateFeatureClass(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LONG featureType,
                                      LPCOLESTR shapeFieldName, LPCOLESTR configKeyword, IFeatureClass** featureClass) {
    if (!featureClass) return E_POINTER;
    *featureClass = nullptr;
    return Call(IFeatureWorkspace::iid, [&] {
        return CreateFeatureClassIn(nullptr, name, fields, clsid, extClsid, configKeyword,
                                    FeatureClassInfo{featureType, shapeFieldName}, featureClass);
    });
}

HRESULT Workspace::CreateFeatureClassIn(VersionWorkspace* version, LPCOLESTR name, IFields* fields, IUID* clsid,
                                        IUID* extClsid, LPCOLESTR configKeyword, const FeatureClassInfo& feature,
                                        IFeatureClass** featureClass) {
    *featureClass = nullptr;
    // Declared outside the lambda, so the object obtained inside WriteWhole outlives it and
    // reaches the caller only after the whole write has succeeded.
    ComPtr<IFeatureClass> fc;
    // Made in the workspace, and in a version handed out as the version's object: the class
    // is written only when that object can be had.
    HRESULT hr = WriteWhole(IFeatureWorkspace::iid, "Workspace::CreateFeatureClass", u"The feature class could not be created.",
                            [&]() -> HRESULT {
                                ComPtr<ITable> table;
                                HRESULT made = CreateTableLocked(name, fields, clsid, extClsid, configKeyword, &table, &feature);
                                // Without a version the new table itself supplies the feature
                                // class. A failed creation leaves through the same branch, handing
                                // its error to WriteWhole.
                                if (FAILED(made) || !version) {
                                    fc = ComPtr<IFeatureClass>(table.Get());
                                    return made;
                                }
                                BString created;
                                // The version reopens the class under the name the created table
                                // reports, not under the name argument.
                                ComPtr<IDataset>(table.Get())->get_Name(&created);
                                table = nullptr;
                                return OpenFeatureClassIn(version, created, &fc);
                            });
    if (FAILED(hr)) return hr;
    // A successful write is not enough: without an IFeatureClass object the call still fails, and
    // the out pointer stays null.
    if (!fc) return Fail(E_UNEXPECTED, IFeatureWorkspace::iid, u"The feature class could not be made.");
    *featureClass = fc.Detach();
    return S_OK;
}

}  // namespace gdb
