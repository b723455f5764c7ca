// The layers and tables of a feature service: what every one of them carries (id, name,
// kind, two flags), and the abstract layer that stands for a controller dataset, which the
// modules serving such layers complete.
#pragma once

#include <vector>

#include "platform/com/Types.h"
#include "platform/ulmix/String.h"

struct IDataset;

// The kind of a layer of the service: 0 a table, 1 a layer, 2 to 4 layers of controller
// datasets.
enum FeatureServerLayerType : LONG {
    FeatureServerLayerTypeTable = 0,
    FeatureServerLayerTypeLayer = 1,
};

// The kind of controller dataset a controller layer stands for; -1 for none.
enum ControllerLayerType : LONG {
    ControllerLayerTypeNone = -1,
};

class QUORVEL_API FeatureServerLayerBase {
public:
    // Id -1 and an empty name.
    explicit FeatureServerLayerBase(FeatureServerLayerType type);
    FeatureServerLayerBase(FeatureServerLayerType type, LONG id, const String& name);
    FeatureServerLayerBase(const FeatureServerLayerBase&) = default;
    FeatureServerLayerBase& operator=(const FeatureServerLayerBase&) = default;
    virtual ~FeatureServerLayerBase() = default;

    LONG GetId() const { return m_id; }
    void SetId(LONG id) { m_id = id; }
    const String& GetName() const { return m_name; }
    void SetName(const String& name) { m_name = name; }
    FeatureServerLayerType GetFeatureServerLayerType() const { return m_layerType; }
    bool IsSystemLayer() const { return m_isSystemLayer; }
    void SetIsSystemLayer(bool isSystemLayer) { m_isSystemLayer = isSystemLayer; }
    bool IsMapServerBased() const { return m_isMapServerBased; }
    void SetIsMapServerBased(bool isMapServerBased) { m_isMapServerBased = isMapServerBased; }

private:
    LONG m_id;
    String m_name;
    FeatureServerLayerType m_layerType;
    bool m_isSystemLayer = false;
    bool m_isMapServerBased = false;
};

// A layer that stands for a controller dataset. The controller type follows from the layer
// type given at construction (2 gives 1, 3 gives 0, 4 gives 2, any other -1); a copy keeps
// the controller type of its source.
class QUORVEL_API FeatureServerControllerLayer : public FeatureServerLayerBase {
public:
    explicit FeatureServerControllerLayer(FeatureServerLayerType type);
    FeatureServerControllerLayer(FeatureServerLayerType type, LONG id, const String& name);
    FeatureServerControllerLayer(const FeatureServerControllerLayer&) = default;
    FeatureServerControllerLayer& operator=(const FeatureServerControllerLayer&) = default;
    // Completed by the deriving class; the body here ends the base's part.
    ~FeatureServerControllerLayer() override = 0;

    ControllerLayerType GetControllerType() const { return m_controllerType; }

    // The three queries ask GetControllerDataset first and never fail: without a dataset
    // (or without what they read of it) they answer an empty text or -1.
    virtual String GetControllerDatasetName();
    // The dataset's catalog id.
    virtual LONG GetControllerDatasetId();
    // The name of the feature dataset that holds the controller dataset; empty for one that
    // lies directly in its workspace.
    virtual String GetControllerFeatureDatasetName();
    // The controller dataset, with a reference for the caller; null when there is none.
    virtual HRESULT GetControllerDataset(IDataset** dataset) = 0;
    // The controller dataset's own layers (the network's, topology's or fabric's), for the
    // deriving module's callers; the library never calls it.
    virtual HRESULT GetControllerSubLayerIds(std::vector<LONG>& ids) = 0;

private:
    void InitControllerType();

    ControllerLayerType m_controllerType = ControllerLayerTypeNone;
};
