/*
 * Walks an id set once and writes its ids to a replica log, one bracketed line per batch, after an
 * optional line with the set's size. The settings live in a printer object, and the free
 * PrintFidSet uses whichever printer g_current points to. Constructor, destructor, Get and Release
 * share that pointer and its ownership flag, so a printer built while there is none sets the
 * format for later free calls.
 */
#include "frame/FidSetPrinter.h"

#include <charconv>

#include "frame/LogChannels.h"
#include "platform/ulmix/String.h"

namespace SynchronizeUtil {

namespace {

constexpr LONG c_level = 100;
constexpr LONG c_code = 90015;

FidSetPrinter* g_current = nullptr;
// Whether g_current was made by GetFidSetPrinter, and so is deleted by its release.
bool g_currentOwned = false;

// "%lld" of one id, without going through the general formatter for every id of a batch.
void AppendId(String& line, LONGLONG id) {
    // A 64-bit id takes at most 20 characters with its sign, so the conversion cannot run out of
    // room. It writes no terminator; end bounds the copy.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    for (const char* c = digits; c != end; ++c) line += static_cast<OLECHAR>(*c);
}

}  // namespace

FidSetPrinter& FidSetPrinter::GetFidSetPrinter() {
    if (!g_current) {
        g_current = new FidSetPrinter();
        // Must follow the construction, because the constructor makes itself current and clears
        // this flag.
        g_currentOwned = true;
    }
    return *g_current;
}

void FidSetPrinter::ReleaseFidSetPrinter() {
    FidSetPrinter* printer = g_current;
    const bool owned = g_currentOwned;
    // Cleared before the delete, so the destructor no longer finds itself current.
    g_current = nullptr;
    g_currentOwned = false;
    if (owned) delete printer;
}

FidSetPrinter::FidSetPrinter() {
    if (!g_current) {
        g_current = this;
        g_currentOwned = false;
    }
}

FidSetPrinter::~FidSetPrinter() {
    if (g_current == this) {
        g_current = nullptr;
        g_currentOwned = false;
    }
}

FidSetPrinter& FidSetPrinter::operator=(const FidSetPrinter& other) {
    m_printWhenEmpty = other.m_printWhenEmpty;
    m_outputCount = other.m_outputCount;
    m_batchSize = other.m_batchSize;
    return *this;
}

void FidSetPrinter::ResetToDefaults() {
    m_printWhenEmpty = false;
    m_outputCount = false;
    m_batchSize = c_defaultBatchSize;
}

HRESULT FidSetPrinter::PrintFidSet(IFIDSet* ids, IReplicaFileLog* log, LPCOLESTR prefix, LPCOLESTR sourceMethod,
                                   LPCOLESTR thirdText, LPCOLESTR secondText) const {
    if (!ids || !log) return S_OK;
    LONGLONG count = 0;
    ids->Count(&count);
    if (count < 1 && !m_printWhenEmpty) return S_OK;

    String line;
    if (m_outputCount) {
        line.Format(u"%s FID set size: %lld. ", prefix, count);
        DataExtractionUtil::LogReplicaInfo(log, sourceMethod, secondText, thirdText, line, c_level, c_code, -1);
    }

    // A size of 0 would make the outer loop endless, since only the inner loop fetches ids.
    const LONG batchSize = m_batchSize < 1 ? c_defaultBatchSize : m_batchSize;
    ids->Reset();
    LONGLONG id = -1;
    // Reading one id ahead means a line opens only when an id is waiting: at 100 per line, 250 ids
    // give lines of 100, 100 and 50, and 200 give exactly two.
    HRESULT more = ids->Next(&id);
    for (LONG batch = 1; more == S_OK; ++batch) {
        line.Format(u"%s Print batch: %d. ", prefix, batch);
        line += u'[';
        for (LONG inBatch = 0; more == S_OK && inBatch < batchSize; ++inBatch) {
            if (inBatch > 0) line += u", ";
            AppendId(line, id);
            more = ids->Next(&id);
        }
        line += u']';
        log->LogMessage(sourceMethod, secondText, thirdText, line, c_level, c_code);
    }
    return S_OK;
}

HRESULT PrintFidSet(IFIDSet* ids, IReplicaFileLog* log, LPCOLESTR prefix, LPCOLESTR sourceMethod,
                    LPCOLESTR thirdText, LPCOLESTR secondText) {
    return FidSetPrinter::GetFidSetPrinter().PrintFidSet(ids, log, prefix, sourceMethod, thirdText, secondText);
}

}  // namespace SynchronizeUtil
