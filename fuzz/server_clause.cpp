// libFuzzer target of the text check that callers' where clauses pass on a database server
// (gdb::server::ClauseTextAllowed), on any 16-bit text: it never fails or reads out of
// bounds, and blanks around a clause never change its verdict.
#include "fuzz/FuzzInput.h"
#include "platform/gdb/internal/ServerSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string clause = fuzzing::TextOf(data, size);
    const bool allowed = gdb::server::ClauseTextAllowed(clause);
    if (gdb::server::ClauseTextAllowed(u" " + clause + u"\n") != allowed) std::abort();
    return 0;
}
