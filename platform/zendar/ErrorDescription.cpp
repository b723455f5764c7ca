/*
 * Turns an error code into a fixed text by searching one constant table. StandardErrorDescription
 * does the search and hands out a pointer into the table; the COM object calls it and copies the
 * result into a BSTR that belongs to its caller. RegisterZendarClasses registers a factory for
 * that object and passes the same registry on to the replica classes. The table is the only data
 * shared between the calls, and it does not change at run time.
 */
#include "platform/zendar/ErrorDescription.h"


#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

struct ErrorText {
    // Unsigned, because a literal such as 0x80004005 does not fit a signed 32-bit integer and
    // would be a narrowing error in the braces of the table.
    uint32_t code;
    // Points to a string literal, so the pointer stays valid for the whole run and must not be
    // freed.
    const char16_t* text;
};

// Every code the library and the platform report. Codes of the geodatabase engine keep
// their numbers across releases: other modules compare them.
constexpr ErrorText kErrorTexts[] = {
    {0x00000000, u"The operation completed successfully."},
    {0x00000001, u"The operation completed without finding or changing anything."},
    {0x80004001, u"The operation is not supported by this object."},
    {0x80004002, u"The object does not support the requested interface."},
    {0x80004003, u"A required pointer is null."},
    {0x80004004, u"The operation was cancelled."},
    {0x80004005, u"The operation failed."},
    {0x8000FFFF, u"An unexpected failure occurred."},
    {0x80020001, u"The interface is not known."},
    {0x80020003, u"The member was not found."},
    {0x80020004, u"The parameter was not found."},
    {0x80020005, u"The value has the wrong type."},
    {0x80020006, u"The name is not known."},
    {0x80020007, u"Named arguments are not supported."},
    {0x80020008, u"The variable type is not valid."},
    {0x80020009, u"An exception occurred."},
    {0x8002000A, u"The value is out of the range of its type."},
    {0x8002000B, u"The index is not valid."},
    {0x8002000C, u"The language is not known."},
    {0x8002000D, u"The array is locked."},
    {0x8002000E, u"The number of parameters is not valid."},
    {0x8002000F, u"A parameter that is not optional is missing."},
    {0x80020012, u"Division by zero."},
    {0x80040004, u"There are no connection points."},
    {0x80040110, u"The class cannot be aggregated."},
    {0x80040111, u"The class is not available."},
    {0x80040154, u"The class is not registered."},
    {0x80040200, u"The connection does not exist."},
    {0x80040201, u"No more connections can be made."},
    {0x80040202, u"The connection cannot be made."},
    {0x80040207, u"The geodatabase storage reported a failure."},
    {0x8004020D, u"The existing database cannot be deleted."},
    {0x8004022B, u"The geodatabase storage reported a failure with details."},
    {0x80040351, u"The dataset was not found."},
    {0x800401F3, u"The class name is not valid."},
    {0x80040658, u"The field cannot be edited."},
    {0x80040659, u"The field does not allow null values and has no value."},
    {0x80040804, u"The replica description is not valid."},
    {0x80040904, u"The geometry does not have z-values."},
    {0x80040905, u"The geometry has z-values that are not set."},
    {0x80040959, u"The value does not fit in 32 bits."},
    {0x80041354, u"The target cannot be loaded."},
    {0x80042181, u"Personal geodatabases are not supported in the server."},
    {0x80042182, u"The database kind is not supported."},
    {0x80042185, u"The relationships of the datasets form a cycle."},
    {0x80042601, u"The catalog item does not exist."},
    {0x80042603, u"The related catalog item cannot be read."},
    {0x80042859, u"An item of the replica description is missing."},
    {0x8004305F, u"The global id is missing."},
    {0x800432F4, u"Timed out waiting for an existing lock to be released."},
    {0x80043524, u"The row cannot be projected."},
    {0x80045302, u"The download was refused."},
    {0x80070005, u"Access is denied."},
    {0x80070006, u"The handle is not valid."},
    {0x8007000E, u"There is not enough memory to complete the operation."},
    {0x80070057, u"An argument is not valid."},
};

class ErrorDescription final : public com::Object<IErrorDescription> {
public:
    // The code arrives as a signed LONG, so 0x80004005 comes in as -2147467259; the lookup casts
    // it back to unsigned before it compares. The output is set to null before the lookup, so a
    // failure after the pointer check leaves null there and not an old value.
    HRESULT GetErrorDescription(LONG code, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        // Borrowed from the table: the caller will free its BSTR, so it must get a copy and not
        // this pointer.
        LPCOLESTR found = zendar::StandardErrorDescription(code);
        // This E_FAIL means that the code has no row. Asking for the text of E_FAIL itself
        // succeeds, since 0x80004005 is in the table.
        if (!found) return E_FAIL;
        *text = SysAllocString(found);
        // The source text is not null here, so a null result can only mean that the allocation
        // failed.
        return *text ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

namespace zendar {

// Zero and one have rows too, so a text coming back does not mean that hr is a failure.
LPCOLESTR StandardErrorDescription(HRESULT hr) {
    // A linear search that does not depend on the order of the rows. They are not strictly sorted
    // (0x800401F3 stands after 0x80040351), so a binary search would need the table sorted first.
    // If a code had two rows, the first would win.
    for (const ErrorText& e : kErrorTexts)
        if (e.code == static_cast<uint32_t>(hr)) return e.text;
    // Null and not a general text, so that callers can choose their own fallback; ChainError then
    // writes the code out in hex.
    return nullptr;
}

}  // namespace zendar

namespace zendar {
// Declared here and not through a header, so a change to the parameters of the definition shows up
// only when linking.
void RegisterReplicaClasses(ClassRegistry& registry);
}

void RegisterZendarClasses(ClassRegistry& registry) {
    registry.Register(CLSID_ErrorDescription, u"Zendar.ErrorDescription", MakeFactory<ErrorDescription>());
    zendar::RegisterReplicaClasses(registry);
}
