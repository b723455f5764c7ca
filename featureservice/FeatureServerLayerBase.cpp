/*
 * Derives what a controller layer reports from two sources: its controller type from the layer
 * type fixed at construction, and its names and catalog id from the dataset that the deriving
 * class supplies. The queries cache nothing, so each call fetches the dataset again through the
 * virtual GetControllerDataset and drops its reference on return.
 */
#include "featureservice/FeatureServerLayerBase.h"

#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GdbCatalogUtil.h"

FeatureServerLayerBase::FeatureServerLayerBase(FeatureServerLayerType type) : m_id(-1), m_layerType(type) {}

FeatureServerLayerBase::FeatureServerLayerBase(FeatureServerLayerType type, LONG id, const String& name)
    : m_id(id), m_name(name), m_layerType(type) {}

FeatureServerControllerLayer::FeatureServerControllerLayer(FeatureServerLayerType type) : FeatureServerLayerBase(type) {
    // Runs after the base constructor, because the mapping reads the layer type stored there.
    InitControllerType();
}

FeatureServerControllerLayer::FeatureServerControllerLayer(FeatureServerLayerType type, LONG id, const String& name)
    : FeatureServerLayerBase(type, id, name) {
    InitControllerType();
}

// The destructor is pure virtual, yet every derived destructor calls it, so this definition has to
// exist.
FeatureServerControllerLayer::~FeatureServerControllerLayer() = default;

void FeatureServerControllerLayer::InitControllerType() {
    // Switches on the number because the enum names only 0 and 1.
    switch (static_cast<LONG>(GetFeatureServerLayerType())) {
        case 2: m_controllerType = static_cast<ControllerLayerType>(1); break;
        case 3: m_controllerType = static_cast<ControllerLayerType>(0); break;
        case 4: m_controllerType = static_cast<ControllerLayerType>(2); break;
        default: m_controllerType = ControllerLayerTypeNone;
    }
}

String FeatureServerControllerLayer::GetControllerDatasetName() {
    ComPtr<IDataset> dataset;
    // The result code is ignored; the null check on the pointer decides.
    GetControllerDataset(&dataset);
    if (!dataset) return String();
    BString name;
    if (FAILED(dataset->get_Name(&name))) return String();
    return String(name);
}

LONG FeatureServerControllerLayer::GetControllerDatasetId() {
    ComPtr<IDataset> dataset;
    GetControllerDataset(&dataset);
    if (!dataset) return -1;
    ComPtr<IDatasetCatalogEntry> entry(dataset.Get());
    LONG id = -1;
    if (!entry || FAILED(entry->get_DatasetID(&id))) return -1;
    return id;
}

String FeatureServerControllerLayer::GetControllerFeatureDatasetName() {
    ComPtr<IDataset> dataset;
    GetControllerDataset(&dataset);
    if (!dataset) return String();
    BString name;
    tavoDatasetType type = tavoDTAny;
    ComPtr<IWorkspace> workspace;
    if (FAILED(dataset->get_Name(&name)) || FAILED(dataset->get_Type(&type)) ||
        FAILED(dataset->get_Workspace(&workspace)) || !workspace)
        return String();
    BString parent;
    // Compares with S_OK rather than using FAILED, so S_FALSE also gives the empty text.
    if (GdbCatalogUtil::GetParentFeatureDataset(workspace.Get(), type, name, &parent) != S_OK) return String();
    return String(parent);
}
