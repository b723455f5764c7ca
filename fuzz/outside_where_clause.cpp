// libFuzzer target of the check of where clauses from outside (gdb::IsSafeOutsideWhereClause,
// with the engine's judgement of a clause under it) and of the frame's combinations of two
// clauses. The judgement is compared token by token with SQLite's own tokenizer, where the
// SQLite library exports it: the clause followed by the line break the engine puts after
// it must be, for SQLite, one balanced run of tokens with no ';', comment, bind parameter
// or refused token exactly when the engine says it is one expression; SELECT must stand in
// it for both or for neither. A clause found safe combines into a clause that is one
// expression again.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/WhereClauses.h"
#include "fuzz/FuzzInput.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/WhereClause.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/ulmix/BString.h"

namespace {

using GetToken = int (*)(const unsigned char*, int*);

// SQLite's tokenizer and the token types it gives, learnt from samples.
struct SqliteTokens {
    GetToken get = nullptr;
    int space = -1, lp = -1, rp = -1, semi = -1, variable = -1, illegal = -1, select = -1;

    int TypeOf(const char* sample) const {
        int type = -1;
        get(reinterpret_cast<const unsigned char*>(sample), &type);
        return type;
    }
    SqliteTokens() {
        get = reinterpret_cast<GetToken>(::dlsym(RTLD_DEFAULT, "sqlite3GetToken"));
        std::fprintf(stderr, get ? "INFO: judgements compared with SQLite's own tokenizer\n"
                                 : "INFO: this SQLite exports no tokenizer: the judgement is not compared\n");
        if (!get) return;
        space = TypeOf(" ");
        lp = TypeOf("(");
        rp = TypeOf(")");
        semi = TypeOf(";");
        variable = TypeOf("?");
        illegal = TypeOf("\x01");
        select = TypeOf("select");
    }

    // The judgement of the clause as SQLite's tokens give it.
    gdb::ClauseJudgement Judge(const std::string& utf8) const {
        gdb::ClauseJudgement verdict;
        const std::string text = utf8 + "\n";
        const auto* z = reinterpret_cast<const unsigned char*>(text.c_str());
        int depth = 0;
        bool tokens = false, select = false;
        while (*z) {
            int type = -1;
            const int n = get(z, &type);
            if (n <= 0) return verdict;
            const bool comment = (z[0] == '-' && z[1] == '-') || (z[0] == '/' && z[1] == '*');
            if (type == space && !comment) {
                z += n;
                continue;
            }
            tokens = true;
            if (comment || type == semi || type == variable || type == illegal) return verdict;
            if (type == lp) ++depth;
            if (type == rp && --depth < 0) return verdict;
            if (type == this->select) select = true;
            z += n;
        }
        verdict.blank = !tokens;
        verdict.oneExpression = tokens && depth == 0;
        verdict.hasSelect = select;
        return verdict;
    }
};

// Text that SQLite's conversion from UTF-16 turns into the same characters: no NUL, no
// unpaired surrogate.
bool IsWholeText(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) return false;
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (s[i] >= 0xD800 && s[i] <= 0xDFFF) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SqliteTokens sqlite;
    const std::u16string clause = fuzzing::TextOf(data, size);
    const gdb::ClauseJudgement ours = gdb::JudgeClause(clause);
    if (ours.blank && ours.oneExpression) std::abort();
    if (!IsWholeText(clause)) {
        if (ours.blank || ours.oneExpression) std::abort();
    } else if (sqlite.get) {
        const gdb::ClauseJudgement theirs = sqlite.Judge(Utf16ToUtf8(clause));
        if (ours.blank != theirs.blank || ours.oneExpression != theirs.oneExpression) std::abort();
        if (ours.oneExpression && ours.hasSelect != theirs.hasSelect) std::abort();
    }
    const bool safe = gdb::IsSafeOutsideWhereClause(clause);
    if (safe != (ours.blank || (ours.oneExpression && !ours.hasSelect))) std::abort();

    // The frame's combinations: refused exactly when the clause is not safe, else one
    // expression that keeps each side in its parentheses. (A NUL ends the text there.)
    const std::u16string text(clause.c_str());
    BString combined;
    const HRESULT hr = DataExtractionUtil::CombineWhereClausesByANDCondition(text.c_str(), u"VALUE = 1", &combined);
    SetErrorInfo(0, nullptr);
    if (gdb::IsSafeOutsideWhereClause(text) != SUCCEEDED(hr)) std::abort();
    if (SUCCEEDED(hr)) {
        const gdb::ClauseJudgement joined = gdb::JudgeClause(combined.view());
        if (!joined.oneExpression || joined.hasSelect) std::abort();
    }
    return 0;
}
