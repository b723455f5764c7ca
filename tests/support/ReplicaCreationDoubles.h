// Doubles of replica creation: a name that says it is a mosaic dataset's (the engine has
// none), and a create-replica listener that writes what it is told into a shared log and
// can fail with an error of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Replica.h"
#include "platform/gdb/ReplicaCreation.h"
#include "platform/ulmix/Text.h"

namespace testing_support {

class MosaicNameDouble final : public com::Object<IName, IMosaicDatasetName> {
public:
    HRESULT get_NameString(BSTR* text) override {
        if (!text) return E_POINTER;
        *text = SysAllocString(u"Imagery");
        return S_OK;
    }
    HRESULT Open(IUnknown** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }
};

// Writes "<tag> before|after <name> <kind>" into the log; fails the call named by failOn
// ("before" or "after") with E_ACCESSDENIED and the error text "<tag> refused".
class ListenerDouble final : public com::Object<ICreateReplicaListener> {
public:
    ListenerDouble(std::string tag, std::vector<std::string>& log, std::string failOn = "")
        : m_tag(std::move(tag)), m_log(log), m_failOn(std::move(failOn)) {}
    HRESULT BeforeCreateReplica(LPCOLESTR name, LONG kind, IReplicaDescription*, IWorkspace*) override {
        return Tell("before", name, kind);
    }
    HRESULT AfterCreateReplica(LPCOLESTR name, LONG kind, IReplicaDescription*, IWorkspace*) override {
        return Tell("after", name, kind);
    }

private:
    HRESULT Tell(const std::string& when, LPCOLESTR name, LONG kind) {
        m_log.push_back(m_tag + " " + when + " " + Utf16ToUtf8(name ? name : u"") + " " + std::to_string(kind));
        if (when != m_failOn) return S_OK;
        return com::SetError(E_ACCESSDENIED, ICreateReplicaListener::iid, u"Listener", Utf8ToUtf16(m_tag + " refused"));
    }
    std::string m_tag;
    std::vector<std::string>& m_log;
    std::string m_failOn;
};

}  // namespace testing_support
