// libFuzzer target of the WKB reader: any bytes either become a geometry, or are refused
// with an error; nothing crashes, leaks or reads past the end. A geometry read writes
// itself out, and that WKB reads back to a geometry that writes the very same bytes (the
// first reading may turn rings and regroup holes, after that the form is fixed).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/Wkb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ComPtr<IGeometry> g;
    HRESULT hr = geometry::ImportFromWkb(data, size, nullptr, &g);
    if (FAILED(hr)) {
        if (g) std::abort();
        SetErrorInfo(0, nullptr);
        return 0;
    }
    std::vector<uint8_t> wkb, again;
    if (FAILED(geometry::ExportToWkb(g, wkb))) std::abort();
    ComPtr<IGeometry> back;
    if (FAILED(geometry::ImportFromWkb(wkb.data(), wkb.size(), nullptr, &back))) std::abort();
    if (FAILED(geometry::ExportToWkb(back, again)) || again != wkb) std::abort();
    return 0;
}
