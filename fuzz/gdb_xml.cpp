// libFuzzer target of the geodatabase document importer: any bytes, plain or as a zip
// archive, either read as a workspace definition or are refused with E_INVALIDARG; nothing
// crashes, leaks or loads anything. A definition that reads is imported into a new
// workspace: it is made whole (S_OK) or refused (E_INVALIDARG) with nothing of it left.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz-gdbxml-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Folder() + "/input.xml";
    std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    ComPtr<IGdbXmlImport> importer;
    if (FAILED(AfCreateInstance(CLSID_GdbXmlImporter, nullptr, CLSCTX_ALL, IGdbXmlImport::iid,
                                reinterpret_cast<void**>(&importer))))
        std::abort();
    const std::u16string path = Utf8ToUtf16(input);
    ComPtr<IWorkspaceDefinition> definition;
    HRESULT hr = importer->ReadDefinition(path.c_str(), &definition);
    if (hr != S_OK && hr != E_INVALIDARG) std::abort();
    if (FAILED(hr)) {
        if (definition) std::abort();
        SetErrorInfo(0, nullptr);
        return 0;
    }
    ComPtr<IWorkspaceFactory> factory;
    if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, nullptr, CLSCTX_ALL, IWorkspaceFactory::iid,
                                reinterpret_cast<void**>(&factory))))
        std::abort();
    const std::u16string folder = Utf8ToUtf16(Folder());
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    if (FAILED(factory->Create(folder.c_str(), u"target.geodatabase", nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile((folder + u"/target.geodatabase").c_str(), 0, &ws)))
        std::abort();
    hr = importer->ImportWorkspace(path.c_str(), ws);
    if (hr != S_OK && hr != E_INVALIDARG) std::abort();
    SetErrorInfo(0, nullptr);
    if (FAILED(ComPtr<IDataset>(ws.Get())->Delete())) std::abort();
    return 0;
}
