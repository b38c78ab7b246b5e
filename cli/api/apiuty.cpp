// The search conditions of the catalog SELECTs: pattern lists made into
// groups of LIKE conditions appended to the SQL text, and the owner and
// table-name groups of SQLTables and SQLColumns.
#include <cstring>
#include <initializer_list>

#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

constexpr std::int16_t kNts = -3;
constexpr std::int32_t kMaxArgLength = 32767;

// Every quote of the item is one of a doubled pair, so that the item
// between two quotes is one string literal to the SQL scanner, which reads
// byte by byte up to the first quote that is not doubled.
bool quotesDoubled(const char* item) {
    for (const char* p = item; *p != '\0'; ++p) {
        if (*p != '\'') continue;
        if (p[1] != '\'') return false;
        ++p;
    }
    return true;
}

}  // namespace

bool apiTextAppend(char* text, std::int16_t* length, int size, const char* piece, int n) {
    if (n < 0) n = static_cast<int>(std::strlen(piece));
    const int at = *length;
    if (at < 0 || at + n >= size) return false;
    std::memcpy(text + at, piece, static_cast<std::size_t>(n));
    text[at + n] = '\0';
    *length = static_cast<std::int16_t>(at + n);
    return true;
}

int apiAddLikeGroup(CCMD* s, char* list, const ApiLikeGroup& g, char* text, std::int16_t* length, int size,
                    std::int16_t* where) {
    const auto put = [&](const char* piece) { return apiTextAppend(text, length, size, piece); };
    const int overflow = ERR_PARSER_STACK_OVERFLOW;
    if (!put(*where == 0 ? " where" : " and")) return API_POST(s, overflow, *length, size, 0);
    *where = 1;
    if (!put(" (")) return API_POST(s, overflow, *length, size, 0);
    char* cursor = list;
    int items = 0;
    for (;;) {
        char* item = nullptr;
        const int rc = utNextListItem(&cursor, &item);
        if (rc != RTN_OK) return API_POST(s, rc, items, 0, 0);
        if (item == nullptr) break;
        // The list reader keeps quotes doubled; an item that is no literal
        // body would end the literal early, so it is refused here as well.
        if (!quotesDoubled(item)) return API_POST(s, ERR_INV_ARG_VAL, items, 1, 0);
        if (items > 0 && !put(g.orPiece)) return API_POST(s, overflow, *length, size, 0);
        if (!put(g.likePiece) || !put(item) || !put("' escape '\\'")) {
            return API_POST(s, overflow, *length, size, 0);
        }
        ++items;
    }
    if (items == 0 && !put(g.emptyPiece)) return API_POST(s, overflow, *length, size, 0);
    if (!put(")")) return API_POST(s, overflow, *length, size, 0);
    return RTN_OK;
}

std::int32_t apiCatalogArgLength(const unsigned char* text, std::int16_t length) {
    if (text == nullptr) return 0;
    if (length != kNts) return length;
    const std::size_t n = strnlen(reinterpret_cast<const char*>(text), kMaxArgLength + 1);
    return n > static_cast<std::size_t>(kMaxArgLength) ? -1 : static_cast<std::int32_t>(n);
}

int apiCopyCatalogArg(CCMD* s, const unsigned char* text, std::int16_t length, char** copy) {
    *copy = nullptr;
    if (text == nullptr) return RTN_OK;
    if (length < 0 && length != kNts) return API_POST(s, ERR_INV_BUFFER_LEN, length, 0, 0);
    const std::int32_t n = apiCatalogArgLength(text, length);
    if (n < 0) return API_POST(s, ERR_INV_BUFFER_LEN, length, kMaxArgLength, 0);
    void* mem = nullptr;
    const int rc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(n) + 1, &mem, &s->resultKey);
    if (rc != RTN_OK) return API_POST(s, rc, n + 1, 0, 0);
    auto* out = static_cast<char*>(mem);
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
    *copy = out;
    return RTN_OK;
}

int apiAddPatternConditions(CCMD* s, const unsigned char* qualifier, std::int16_t qualifierLength,
                            const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
                            std::int16_t tableLength, char* text, std::int16_t* length, int size,
                            std::int16_t* where) {
    for (const std::int16_t n : {qualifierLength, ownerLength, tableLength}) {
        if (n < 0 && n != kNts) {
            return API_POST(s, ERR_INV_BUFFER_LEN, qualifierLength, ownerLength, tableLength);
        }
    }
    if (qualifier != nullptr && apiCatalogArgLength(qualifier, qualifierLength) != 0) {
        return API_POST(s, ERR_DRV_NOT_CAPABLE, qualifierLength, 0, 0);
    }
    std::int16_t w = *where;
    static const ApiLikeGroup ownerGroup{" or", " TABLE_OWNER LIKE '", " TABLE_OWNER = ''"};
    static const ApiLikeGroup tableGroup{" or", " TABLE_NAME LIKE '", " TABLE_NAME = ''"};
    const struct {
        const unsigned char* text;
        std::int16_t length;
        const ApiLikeGroup& group;
    } args[] = {{owner, ownerLength, ownerGroup}, {table, tableLength, tableGroup}};
    for (const auto& a : args) {
        if (a.text == nullptr) continue;
        char* list = nullptr;
        int rc = apiCopyCatalogArg(s, a.text, a.length, &list);
        if (rc == RTN_OK) rc = apiAddLikeGroup(s, list, a.group, text, length, size, &w);
        if (rc != RTN_OK) return rc;
    }
    *where = w;
    return RTN_OK;
}
