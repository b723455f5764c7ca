// libFuzzer target of the server tables a caller's CREATE TABLE text makes: any text either
// fails or gives statements whose names are all quoted, so that nothing of the text is read
// by the server as SQL of its own.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/gdb/internal/ServerTables.h"

namespace {

// The statement with every quoted name taken out; aborts on a quote that is not closed.
std::string Unquoted(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"') {
            out += s[i];
            continue;
        }
        for (++i;; ++i) {
            if (i >= s.size()) std::abort();
            if (s[i] == '"') {
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    ++i;
                    continue;
                }
                break;
            }
        }
        out += "N";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql = Utf16ToUtf8(fuzzing::TextOf(data, size));
    std::vector<std::string> statements;
    if (gdb::server::DefineTable(sql, "\"gdb\"", statements) != 0) return 0;
    if (statements.empty() || statements[0].rfind("CREATE TABLE \"gdb\".", 0) != 0) std::abort();
    for (const std::string& statement : statements) {
        const std::string rest = Unquoted(statement);
        // Outside the names only the statements' own words, types and the folding literal.
        for (char c : rest)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '(' || c == ')' || c == ',' || c == '.' ||
                  c == '_' || c == '\''))
                std::abort();
        if (rest.find("--") != std::string::npos || rest.find(';') != std::string::npos) std::abort();
    }
    return 0;
}
