// Who the request being served comes from, and the where clause that limits a dataset to the
// rows a user owns.
#pragma once

#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/ServerEnvironment.h"

namespace GdbCoreUtil {

// Members of a request's JSON: {"replicaOptions": {"returnDurableUrl": true}} asks for a
// durable URL of the replica's data.
inline constexpr const OLECHAR* c_replicaOptions = u"replicaOptions";
inline constexpr const OLECHAR* c_returnDurableUrl = u"returnDurableUrl";

// The environment of the current request. Outside a server process (the settings say
// whether the process is one) S_FALSE with a null environment: there is none. Inside one,
// the hosting server's environment object, or the failure of getting it (never S_FALSE),
// so that a caller can tell "no server" from "the server's environment is missing".
QUORVEL_API HRESULT GetServerEnvironment(IServerEnvironment** environment);

// A text property of the environment (ServerEnvironment.h): S_OK with its text, S_FALSE
// with the empty text when the environment has no such text. E_POINTER for a null
// environment.
QUORVEL_API HRESULT GetServerEnvironmentText(IServerEnvironment* environment, const OLECHAR* name, BString& text);

// The user who sent the request; the empty text when the request names none. *user is a
// new BSTR the caller frees. E_POINTER for a null environment or out pointer.
QUORVEL_API HRESULT GetLoggedInServerUsername(IServerEnvironment* environment, BSTR* user);

// True for the empty name and for "anonymous" (without regard to case).
QUORVEL_API bool IsUserAnonymous(const OLECHAR* user);

// Whether the environment has decided that the user owns the service: decided is false
// when there is no environment or it says nothing.
QUORVEL_API void IsServiceOwnerBasedOnEnvironmentProperties(bool& decided, bool& isOwner);

// The token and referer the request came with; empty when it has none.
QUORVEL_API HRESULT GetCurrRequestIdentity(IServerEnvironment* environment, BString& token, BString& referer);

// The where clause that limits a dataset of the workspace to the rows that belong to user:
// "<ownerField>" = '<user>' COLLATE NOCASE, the field a quoted identifier and the user a
// literal (so that no name can change what the clause does), compared without case as
// owner names are. With qualifyWithRealm and a realm, a user name without "@" is compared
// as "user@realm". *clause is a new BSTR the caller frees. E_POINTER for a null workspace or
// out pointer, E_INVALIDARG for an empty field name.
QUORVEL_API HRESULT GetOwnershipClause(IWorkspace* workspace, const OLECHAR* realm, const OLECHAR* ownerField,
                           const OLECHAR* user, bool qualifyWithRealm, BSTR* clause);

}  // namespace GdbCoreUtil

// The request properties a server received, as text for a log line.
class QUORVEL_API RequestPropertiesHelper {
public:
    // The JSON text of the properties.
    explicit RequestPropertiesHelper(const OLECHAR* text);

    // The properties as compact JSON. With redactSecrets every value that may be a secret
    // is replaced by "********": members whose names tell of tokens, passwords, secrets,
    // keys, credentials, cookies, authorization or referers (at any depth), and such
    // parameters inside URLs in texts. Text that is not a JSON object gives a fixed note,
    // never the text itself.
    String ToString(bool redactSecrets) const;

private:
    String m_text;
};
