// A utility network that takes a subnetwork source and an association as a client sends
// them (rows of its system tables), lists what it holds, and refuses a row of no known
// association type; then a shared template's UTF-8 value with markup, encoded for an
// untrusted field of one of its tables and left alone for a trusted one.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "examples/Demo.h"
#include "featureservice/ControllerDatasetUtil.h"
#include "featureservice/DistributedSharedTemplateUtils.h"
#include "frame/SyncErrorManager.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/StringArray.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/UtilityNetwork.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/ulmix/Variant.h"

namespace demo {

namespace {

// Makes a point class in the dataset with GlobalID at position 1, where FeatureGuid reads it. A
// failed creation shows only as a null result, which ShowUtilityNetwork tests.
ComPtr<IFeatureClass> PointClass(IFeatureDataset* dataset, const char16_t* name) {
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"GlobalID", tavoFieldTypeGlobalID));
    fields->AddField(PointShapeField(u"SHAPE", 4326));
    ComPtr<IFeatureClass> cls;
    dataset->CreateFeatureClass(name, ComPtr<IFields>(fields.Get()), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &cls);
    return cls;
}

// A table OBJECTID, GlobalID and the fields, with one stored row of the values.
ComPtr<IRow> Row(IWorkspace* ws, const char16_t* tableName, const std::vector<std::pair<const char16_t*, Variant>>& values) {
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"GlobalID", tavoFieldTypeGlobalID));
    // The value decides the column: a BSTR makes a text field, other values an integer field, so
    // LONG{5} becomes an integer column. The 64 characters leave room for a GUID in braces, which
    // takes 38.
    for (const auto& [name, value] : values)
        fields->AddField(NewField(name, value.vt == VT_BSTR ? tavoFieldTypeString : tavoFieldTypeInteger, 64));
    ComPtr<ITable> table;
    ComPtr<IRow> row;
    if (FAILED(ComPtr<IFeatureWorkspace>(ws)->CreateTable(tableName, ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table)) ||
        FAILED(table->CreateRow(&row)))
        return nullptr;
    // OBJECTID is 0 and GlobalID 1, so the values start at 2, in the order in which their fields
    // were added: the fifth value of SubnetworkSources, SUBNETWORKNAME, goes to position 6.
    LONG index = 2;
    for (const auto& value : values) row->put_Value(index++, value.second);
    return SUCCEEDED(row->Store()) ? row : nullptr;
}

// Text properties come back as they are and 32-bit integers as digits; a value of another type
// prints as -1.
std::string Text(IPropertySet* set, const char16_t* name) {
    Variant v;
    set->GetProperty(name, &v);
    return v.vt == VT_BSTR ? Narrow(v.bstrVal) : std::to_string(v.vt == VT_I4 ? v.lVal : -1);
}

GUID TableGuid(IUnknown* table) {
    BString text;
    GUID guid = GUID_NULL;
    ComPtr<IDatasetCatalogEntry> entry(table);
    if (entry && SUCCEEDED(entry->get_DatasetGUID(&text))) CLSIDFromString(text, &guid);
    return guid;
}

// The template value as the service stores it for the field of the table.
void ShowTemplateValue(DistributedSharedTemplateUtils::SharedTemplateXSSPrevention& prevention, IRow* row, const char* table,
                       const char16_t* field, const char* trust) {
    // The table is taken from the row, because its GUID is what Encode is given to tell which
    // table's field is meant; the table parameter is only the printed name.
    ComPtr<ITable> owner;
    row->get_Table(&owner);
    // C3 BC is the UTF-8 form of ü. The escape ends there because the r that follows is not a hex
    // digit.
    std::string value = "Z\xC3\xBCrich <b>Feeder 7</b>";
    // Encode works on value in place, so the line below prints the result. An hr other than S_OK,
    // S_FALSE included, adds the remark that the value was not checked.
    HRESULT hr = prevention.Encode(TableGuid(owner.Get()), BString(field), value);
    std::printf("template value for %s.%s (%s): %s%s\n", table, Narrow(field).c_str(), trust, value.c_str(),
                hr == S_OK ? "" : " (not checked)");
}

// Stores an empty feature and reads the GlobalID back; nothing here assigns it, so it comes from
// the geodatabase. A feature that cannot be stored gives an empty string.
std::string FeatureGuid(IFeatureClass* cls) {
    ComPtr<IFeature> feature;
    if (FAILED(cls->CreateFeature(&feature)) || FAILED(feature->Store())) return "";
    Variant v;
    feature->get_Value(1, &v);
    return v.vt == VT_BSTR ? Narrow(v.bstrVal) : "";
}

}  // namespace

// Builds a feature dataset with two point classes and a network over them, feeds it rows through
// ControllerDatasetUtil and reads the entries back from the network itself, so the printed lines
// show what it took in. The template part then reuses the tables of those rows.
void ShowUtilityNetwork() {
    std::printf("\n== utility network and shared template ==\n");
    std::filesystem::path file = Folder() / "network.geodatabase";
    std::error_code ec;
    std::filesystem::remove(file, ec);
    ComPtr<IWorkspaceFactory> factory;
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    ComPtr<ISpatialReferenceFactory> environment;
    ComPtr<ISpatialReference> wgs84;
    ComPtr<IFeatureDataset> electric;
    // The chain stops at the first failure, so no call runs without the results it needs. The
    // dataset's WGS 84 (4326) must agree with the shape fields in PointClass.
    if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory)) ||
        FAILED(factory->Create(Utf8ToUtf16(Folder().string()).c_str(), u"network.geodatabase", nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(Utf8ToUtf16(file.string()).c_str(), 0, &ws)) ||
        FAILED(AfCreateInstance(CLSID_SpatialReferenceEnvironment, environment)) ||
        FAILED(environment->CreateSpatialReference(4326, &wgs84)) ||
        FAILED(ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureDataset(u"Electric", wgs84.Get(), &electric))) {
        std::printf("the workspace could not be created\n");
        return;
    }
    ComPtr<IFeatureClass> devices = PointClass(electric, u"Devices");
    ComPtr<IFeatureClass> poles = PointClass(electric, u"Poles");
    ComPtr<IUnknown> extension;
    ComPtr<IDataset> dataset;
    ComPtr<IDatasetExtensionContainer>(electric.Get())->get_DatasetExtension(tavoDTUtilityNetwork, &extension);
    ComPtr<IUtilityNetworkExtension> maker(extension.Get());
    if (!devices || !poles || !maker || FAILED(maker->CreateUtilityNetwork(u"ElectricNetwork", &dataset))) {
        std::printf("the network could not be created\n");
        return;
    }
    // The numbers are the source ids that the rows below refer to: 5 for devices and 6 for poles.
    // Changing one here means changing FeatureSourceID, FROMNETWORKSOURCEID or TONETWORKSOURCEID
    // as well.
    ComPtr<IUtilityNetworkSources>(dataset.Get())->AddSource(ComPtr<IDataset>(devices.Get()), 5);
    ComPtr<IUtilityNetworkSources>(dataset.Get())->AddSource(ComPtr<IDataset>(poles.Get()), 6);
    ComPtr<IUtilityNetworkCore> network(dataset.Get());
    std::u16string breaker = Utf8ToUtf16(FeatureGuid(devices)), pole = Utf8ToUtf16(FeatureGuid(poles));

    // A subnetwork source and a containment (the breaker on the pole), as rows.
    ComPtr<IRow> source = Row(ws, u"SubnetworkSources",
                              {{u"FeatureSourceID", Variant(LONG{5})}, {u"FEATUREGLOBALID", Variant(breaker.c_str())},
                               {u"FEATURETERMINALID", Variant(LONG{1})}, {u"SUBNETWORKCONTROLLERNAME", Variant(u"Breaker 7")},
                               {u"SUBNETWORKNAME", Variant(u"Feeder 7")}, {u"TIERNAME", Variant(u"Medium Voltage")}});
    // The from side is the container, source 6 with the pole's GUID; the to side, source 5 with
    // the breaker's GUID, is the content.
    ComPtr<IRow> association = Row(ws, u"Associations",
                                   {{u"ASSOCIATIONTYPE", Variant(LONG{tavoUNAssociationContainment})},
                                    {u"FROMNETWORKSOURCEID", Variant(LONG{6})}, {u"FROMGLOBALID", Variant(pole.c_str())},
                                    {u"TONETWORKSOURCEID", Variant(LONG{5})}, {u"TOGLOBALID", Variant(breaker.c_str())},
                                    {u"IsContentVisible", Variant(LONG{1})}});
    // Row makes a new table on each call, so this row needs a table name of its own. The type is
    // its one value, as that is what the refusal is about.
    ComPtr<IRow> unknownType = Row(ws, u"MoreAssociations", {{u"ASSOCIATIONTYPE", Variant(LONG{7})}});
    BSTR id = nullptr;
    tavoFSBaseClassErrors error = tavoFSErrorNonSpecific;
    HRESULT hr = ControllerDatasetUtil::AddSubnetSources(network, source, &id, error);
    SysFreeString(id);
    if (SUCCEEDED(hr)) hr = ControllerDatasetUtil::AddAssociations(network, association, &id, error);
    SysFreeString(id);
    if (FAILED(hr)) {
        std::printf("the network refused a row (0x%08X)\n", static_cast<unsigned>(hr));
        return;
    }

    ComPtr<IPropertySet> listed;
    ComPtr<IUtilityNetworkSubnetworkSources>(network.Get())->get_SubnetworkSource(0, &listed);
    std::printf("subnetwork source: %s (source %s, terminal %s) controls %s of the tier %s\n",
                Text(listed, u"SUBNETWORKCONTROLLERNAME").c_str(), Text(listed, u"FeatureSourceID").c_str(),
                Text(listed, u"FEATURETERMINALID").c_str(), Text(listed, u"SUBNETWORKNAME").c_str(), Text(listed, u"TIERNAME").c_str());
    ComPtr<IUtilityNetworkAssociations>(network.Get())->get_Association(0, &listed);
    std::printf("association (type %s): %s:%s contains %s:%s, content %s\n", Text(listed, u"ASSOCIATIONTYPE").c_str(),
                Text(listed, u"FROMNETWORKSOURCEID").c_str(), Text(listed, u"FROMGLOBALID").c_str(),
                Text(listed, u"TONETWORKSOURCEID").c_str(), Text(listed, u"TOGLOBALID").c_str(),
                Text(listed, u"IsContentVisible") == "1" ? "visible" : "hidden");

    hr = ControllerDatasetUtil::AddAssociations(network, unknownType, &id, error);
    LONG code = 0;
    BString message;
    // error comes back from the call above and is turned here into a number and a text for
    // printing.
    SyncErrorManager::GetErrorCodeAndErrorDesc(error, code, message);
    std::printf("a row of association type 7: refused (0x%08X), error %ld: %s\n", static_cast<unsigned>(hr), static_cast<long>(code),
                Narrow(message).c_str());

    // A shared template of the two tables, the source table's SUBNETWORKNAME trusted.
    ComPtr<IXssPrevention> xss;
    ComPtr<IStringArray> trusted;
    AfCreateInstance(CLSID_XssPrevention, xss);
    AfCreateInstance(CLSID_StringArray, trusted);
    trusted->Add(u"SUBNETWORKNAME");
    DistributedSharedTemplateUtils::SharedTemplateXSSPrevention prevention(xss);
    prevention.SetXssPrevention(false, false);
    ComPtr<ITable> sourceTable;
    source->get_Table(&sourceTable);
    // Must be done before Encode is called. The trust is given for this table's field, and
    // ShowTemplateValue finds the same table through the same row.
    prevention.SetTrustedFields(1, sourceTable, trusted);
    // NOTES is not in the trusted list, nor a column of Associations; only the name goes to
    // Encode, with the table's GUID.
    ShowTemplateValue(prevention, association, "Associations", u"NOTES", "untrusted");
    ShowTemplateValue(prevention, source, "SubnetworkSources", u"SUBNETWORKNAME", "trusted");
}

}  // namespace demo
