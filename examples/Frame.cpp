/*
 * Prints library messages fetched by number from the resource module, some of them filled with
 * arguments, then a JSON key constant and a chained error. Each ChainError call adds a layer to
 * the thread's current error, so the innermost failure is reported first and the description is
 * read before the error is cleared.
 */
#include <cstdio>

#include "examples/Demo.h"
#include "frame/Constants.h"
#include "frame/Entry.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace demo {

void ShowFrame() {
    std::printf("\n== library frame ==\n");
    HMODULE resources = GetResourceModule();

    String text(136, resources);
    std::printf("message 136: %s\n", text.ToUtf8().c_str());
    text.Format(113, resources, u"OWNER");
    std::printf("message 113 filled: %s\n", text.ToUtf8().c_str());
    text.FormatMessageW(181, resources, u"Parcels", 3);
    std::printf("message 181 filled: %s\n", text.ToUtf8().c_str());
    text.FormatMessageW(163, resources, u"Parcels--> Owners--> Parcels");
    std::printf("message 163 filled: %s\n", text.ToUtf8().c_str());

    std::printf("JSON key constant: %s\n", Narrow(c_replicaOwner.GetBSTR()).c_str());

    // A failure reported up through three layers, read back as one text.
    constexpr IID kGraph = MakeGuid("{8F2A058E-2477-4F09-8B48-5B1341D864F9}");
    FdaCoreUtil::ChainError(MakeHResult(0x80042185), kGraph, nullptr);
    FdaCoreUtil::ChainError(E_FAIL, kGraph, u"Ordering the related classes failed");
    FdaCoreUtil::ChainError(E_FAIL, kGraph, u"Creating the replica failed");
    BString chained;
    GdbCoreUtil::GetChainedErrorDescription(&chained, VARIANT_TRUE, VARIANT_TRUE);
    std::printf("chained error: %s\n", String(chained).ToUtf8().c_str());
    // The error information belongs to the thread and outlives this function. Clearing it keeps a
    // later chain from continuing this one.
    SetErrorInfo(0, nullptr);
}

}  // namespace demo
