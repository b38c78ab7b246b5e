// CheckSQL: whether a statement may run through the cursor calls. Session
// and database commands (start, terminate, connect, create db, ...) go
// through the connection calls instead.
#include <cstring>
#include <string>

#include "cli/include/qvapiut.h"
#include "dbutil/include/qvut.h"

namespace {

// Words end at a blank, a tab or a carriage return; a line feed alone
// does not end a word.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word at or after *at, upper-cased; *at moves past it.
std::string nextWord(const char*& at) {
    while (*at != '\0' && isSeparator(*at)) ++at;
    const char* start = at;
    while (*at != '\0' && !isSeparator(*at)) ++at;
    std::string word(start, static_cast<std::size_t>(at - start));
    if (!word.empty()) utStrUpper(word.data(), word.data(), static_cast<int>(word.size()));
    return word;
}

}  // namespace

extern "C" UCHAR CheckSQL(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    const char* at = text;
    const std::string first = nextWord(at);
    static const char* const refused[] = {"START", "TERMINATE", "CONNECT", "DISCONNECT", "CHECK", "SET", "SAVEPOINT"};
    for (const char* word : refused)
        if (first == word) return 0;
    if (first == "CREATE") return nextWord(at) == "DB" ? 0 : 1;
    return 1;
}
