// The operand fetch and long-value match of evaluation mode 1.
#include "sql/ex/excallbk.h"

#include <cstring>

#include "sql/ex/srcpool.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utkmp.h"
#include "ut/src/utle.h"
#include "ut/src/utpdopd.h"
#include "ut/src/utstr.h"

namespace {

// A field's or column's value (kind, length, bytes) into the cell: INT and
// FLT widened, DEC copied, the other kinds copied into the pool, because the
// row they come from may move before the evaluation is done.
int fieldValue(Pool* work, std::uint16_t kind, int n, const unsigned char* p, ValueCell* c) {
    switch (kind) {
    case VK_NULL: vcSetNull(*c); return 0;
    case VK_FLT:
        if (n == 4) {
            float f;
            std::memcpy(&f, p, 4);
            vcSetDouble(*c, f);
        } else if (n == 8) {
            double d;
            std::memcpy(&d, p, 8);
            vcSetDouble(*c, d);
        } else {
            return ERR_PD_INV_FLT;
        }
        return 0;
    case VK_INT:
        if (n == 1) vcSetInt(*c, static_cast<std::int8_t>(p[0]));
        else if (n == 2) vcSetInt(*c, static_cast<std::int16_t>(leGet16(p)));
        else if (n == 4) vcSetInt(*c, static_cast<std::int32_t>(leGet32(p)));
        else return ERR_PD_INV_INT;
        return 0;
    case VK_DEC:
        if (n < 2 || n > 12) return ERR_PD_UNDEF_COL;
        std::memset(c->payload, 0, sizeof c->payload);
        std::memcpy(c->payload, p, static_cast<std::size_t>(n));
        c->kind = VK_DEC;
        c->length = static_cast<std::int16_t>(n);
        return 0;
    case VK_CHAR: case VK_BIN: case VK_BLOB: case VK_OID: {
        void* copy = nullptr;
        const int rc = utPoolAlloc(work, &copy, static_cast<std::size_t>(n > 0 ? n : 1), 0);
        if (rc != 0) return rc;
        if (n > 0) std::memcpy(copy, p, static_cast<std::size_t>(n));
        vcSetPtr(*c, kind, copy, static_cast<std::int16_t>(n));
        return 0;
    }
    default: return ERR_PD_UNDEF_COL;
    }
}

// Column c of the row image: through the column map (the first field that
// answers to c); without a map only column 0, the INT 0, has a value.
int rowField(Pool* work, int c, std::intptr_t count, const unsigned char* values, const unsigned char* dir,
             const std::uint8_t* map, ValueCell* cell) {
    if (map == nullptr || dir == nullptr || values == nullptr) {
        if (c == 0) vcSetInt(*cell, 0);
        else vcSetNull(*cell);
        return 0;
    }
    for (std::intptr_t i = 0; i < count; ++i)
        if (map[i] == c) {
            const std::uint16_t w = leGet16(dir + 2 * i);
            return fieldValue(work, tcKind(w), tcNum(w), values + exFieldOffset(dir, static_cast<int>(i)), cell);
        }
    vcSetNull(*cell);
    return 0;
}

int sourceColumn(Pool* work, const SourceTable* sources, int s, int c, ValueCell* cell) {
    std::uint16_t tc = 0;
    const unsigned char* addr = nullptr;
    const int rc = exGetColumn(sources, s, c, &tc, &addr);
    if (rc != 0) return rc;
    if (tcKind(tc) != VK_NULL && addr == nullptr) return ERR_PD_UNDEF_COL;
    return fieldValue(work, tcKind(tc), tcNum(tc), addr, cell);
}

// The sources that a row image's evaluation reads outer columns from.
const SourceTable* statementSources(void* stmt) {
    const SCMD* st = static_cast<const SCMD*>(stmt);
    return st != nullptr && st->execRecord != nullptr ? st->execRecord->sources : nullptr;
}

}  // namespace

int exFieldOffset(const unsigned char* directory, int n) {
    int off = 0;
    for (int i = 0; i < n; ++i) off += leGet16(directory + 2 * i) & TC_NUM_MASK;
    return off;
}

int exBlobPageGet(const PredBlock* program, Pool* work, std::int32_t* position, EvalEntry* entry, void* ctx1,
                  void* ctx2, void** ctx3, void** ctx4, void** ctx5) {
    std::uint16_t w = 0;
    int rc = utPdProgramWord(program, position, &w);
    if (rc != 0) return rc;
    std::memset(entry, 0, sizeof *entry);
    entry->flag = w & PD_WORD_CLASS;
    const int v = w & PD_WORD_VALUE;
    switch (w & PD_WORD_CLASS) {
    case PD_W_OP: entry->op = v; return 0;
    case PD_W_OD: return utPdConstant(program, v, &entry->cell);
    case PD_W_OC: {
        const std::intptr_t count = reinterpret_cast<std::intptr_t>(ctx2);
        const unsigned char* dir = static_cast<const unsigned char*>(*ctx4);
        return rowField(work, v, count, static_cast<const unsigned char*>(*ctx3), dir,
                        static_cast<const std::uint8_t*>(*ctx5), &entry->cell);
    }
    default: {
        std::uint16_t col = 0;
        if ((rc = utPdProgramWord(program, position, &col)) != 0) return rc;
        const SourceTable* sources =
            *ctx4 == nullptr ? static_cast<const SourceTable*>(*ctx3) : statementSources(ctx1);
        return sourceColumn(work, sources, v, col & PD_WORD_VALUE, &entry->cell);
    }
    }
}

namespace {

constexpr int EX_BLOB_KIND_FILE = 3;
constexpr unsigned char kInlineId[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Search {
    const char* pattern;
    const char* alternate;
    int length;
    int mode;
    const std::int32_t* next;
    std::int32_t position;
    std::int32_t dbcs;
    int step(const char* text, int n) {
        return utKmpSearch(text, n, pattern, alternate, length, mode, &position, &dbcs, next);
    }
};

// Reads the stored value piece by piece through the session's engine
// requests, searching each piece where the last one left off.
int searchStored(void* stmt, const LongValueHeader& h, Search* s, std::int32_t* found) {
    SCMD* st = static_cast<SCMD*>(stmt);
    if (st == nullptr || st->session == nullptr || st->session->rb == nullptr) return ERR_SQL_INTERNAL;
    RB* rb = st->session->rb;
    CiTableId table{};
    std::memcpy(&table.oid, h.tableId, sizeof table.oid);
    OID id;
    std::memcpy(&id, h.blobId, sizeof id);
    char piece[EX_MATCH_PIECE];
    std::int32_t handle = 0;
    int rc = 0;
    // A value is at most 2 GiB; an engine that keeps answering full pieces
    // past that is not followed further.
    for (std::int64_t at = 0; at < INT32_MAX; at += EX_MATCH_PIECE) {
        std::int32_t got = 0;
        rc = ciGetBb(rb, &table, &id, static_cast<std::int32_t>(at), &got, EX_MATCH_PIECE, piece, 1, &handle, nullptr);
        if (rc != 0) break;
        if (got < 0 || got > EX_MATCH_PIECE) {
            rc = ERR_BLOB_INV_BLOB;
            break;
        }
        if (got > 0 && s->step(piece, got)) {
            *found = 1;
            break;
        }
        if (got < EX_MATCH_PIECE) break;
        // A file object's length is its file's, known only by reading it.
        if ((h.blobId[7] & 0x0F) != EX_BLOB_KIND_FILE && h.length > 0 && at + got >= h.length) break;
    }
    if (handle > 0) {
        const int closed = ciFreeBbCb(rb, handle, 3);
        if (closed > rc) rc = closed;
    }
    return rc;
}

}  // namespace

int exBlobMatch(void* stmt, Pool* work, const ValueCell* blob, const char* pattern, std::int32_t n,
                std::int32_t mode, std::int32_t* found) {
    *found = 0;
    if (n <= 0 || pattern == nullptr) return 0;
    const unsigned char* value = vcPtr(*blob);
    if (value == nullptr || blob->length < EX_LONG_HEADER) return ERR_BLOB_INV_BLOB;
    LongValueHeader h;
    std::memcpy(&h, value, sizeof h);
    const bool inlineValue = std::memcmp(h.blobId, kInlineId, 8) == 0;
    if (!inlineValue && h.length == 0 && (h.blobId[7] & 0x03) == 0) return 0;
    if (h.length < 0 || (inlineValue && h.length > blob->length - EX_LONG_HEADER)) return ERR_BLOB_INV_BLOB;

    // The failure table and the pattern in both cases; the caller's pattern
    // is a program's constant or a row and stays as it is.
    void* mem = nullptr;
    const std::size_t len = static_cast<std::size_t>(n);
    int rc = utPoolAlloc(work, &mem, 4 * len + 2 * len, 0);
    if (rc != 0) return rc;
    auto* next = static_cast<std::int32_t*>(mem);
    char* text = reinterpret_cast<char*>(next + n);
    char* other = text + n;
    std::memcpy(text, pattern, len);
    Search s{text, nullptr, n, mode, next, 0, 0};
    if (mode == 0) {
        utStrUpper(pattern, other, n);
        utStrLower(pattern, text, n);
        s.alternate = other;
    }
    utKmpTable(s.pattern, n, next);

    if (inlineValue) {
        *found = s.step(reinterpret_cast<const char*>(value + EX_LONG_HEADER), h.length);
    } else {
        rc = searchStored(stmt, h, &s, found);
        if (rc != 0) {
            *found = 0;
            return rc;
        }
    }
    // A value that ends with the pattern's beginning matches when the rest
    // of the pattern is blanks (a fixed-width pattern's padding).
    if (!*found && s.position > 0) *found = utIsBlankTail(s.pattern, n, s.position);
    return 0;
}
