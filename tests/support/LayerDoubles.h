// A controller layer completed for tests: its controller dataset is whatever the test sets.
#pragma once

#include <vector>

#include "featureservice/FeatureServerLayerBase.h"
#include "platform/gdb/Workspace.h"

class TestControllerLayer final : public FeatureServerControllerLayer {
public:
    using FeatureServerControllerLayer::FeatureServerControllerLayer;
    ComPtr<IDataset> m_dataset;
    HRESULT GetControllerDataset(IDataset** dataset) override {
        *dataset = m_dataset.Get();
        if (*dataset) (*dataset)->AddRef();
        return S_OK;
    }
    HRESULT GetControllerSubLayerIds(std::vector<LONG>& ids) override {
        ids.clear();
        return S_OK;
    }
};
