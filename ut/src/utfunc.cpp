#include "ut/src/utfunc.h"

#include <cstring>

#include "plat/plslots.h"

#include "ut/src/utcolval.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// The registry of this library's copy: filled when sessions and databases
// start, read by every evaluation afterwards.
UtPageGetFn gPageGet[UT_EVAL_MODES] = {};
UtLikeFn gLike = nullptr;
UtBlobMatchFn gBlobMatch[UT_EVAL_MODES] = {};

// The descriptors themselves live in the platform's process-wide table: a
// program compiled by the SQL engine names them by index and the storage
// engine, with its own copy of this library, evaluates the same program.
static_assert(sizeof(UdfDesc) <= PL_TABLE_ENTRY_MAX, "descriptor fits a table entry");
static_assert(UT_FN_MAX_DESCS == PL_TABLE_ENTRIES, "the table holds every descriptor");

// The descriptor as the table compares it: every byte defined.
UdfDesc canonical(const UdfDesc& d) {
    UdfDesc c;
    std::memset(&c, 0, sizeof c);
    c.fn = d.fn;
    for (int i = 0; i <= UT_FN_MAX_ARGS; ++i) {
        c.types[i].precision = d.types[i].precision;
        c.types[i].scale = d.types[i].scale;
        c.types[i].kind = d.types[i].kind;
        c.types[i].length = d.types[i].length;
    }
    return c;
}

bool convertibleKind(std::uint16_t k) {
    return k == VK_INT || k == VK_FLT || k == VK_DEC || k == VK_CHAR || k == VK_BIN || k == VK_BLOB;
}

// Converts cell to the declared type of entry; the value stays in the cell
// (numbers in the payload, other kinds by address into pool memory).
// mismatch is the code for a value that does not take the type.
int convertCell(const UdfTypeEntry& entry, Pool* pool, ValueCell* cell, int mismatch) {
    if (cell->kind == VK_NULL) return 0;
    std::uint16_t tk = entry.kind & VK_MASK;
    if (!convertibleKind(tk)) return mismatch;
    std::int32_t tl = entry.length;
    if ((tk == VK_CHAR || tk == VK_BIN) && tl == 0) tl = cell->length;
    if (tk == VK_INT && tl == 2) tl = 4;
    if (tk == VK_FLT && tl == 4) tl = 8;
    if (tl < 0 || tl > TC_MAX_NUM) return mismatch;
    std::uint16_t tgcd = tcMake(tk, tl);
    if (tgcd == 0) {
        // An empty BIN target: only an empty text or binary value takes it.
        if (cell->kind != VK_BIN && cell->kind != VK_CHAR) return mismatch;
        vcSetPtr(*cell, VK_BIN, vcPtr(*cell), 0);
        return 0;
    }
    const unsigned char* data = nullptr;
    std::uint16_t kind = 0;
    std::int16_t length = 0;
    int rc = utStoreValueType(tgcd, entry.precision, entry.scale, pool, *cell, &data, &kind, &length);
    if (rc == ERR_API_INTERNAL) return mismatch;
    if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) return rc;
    ValueCell out{};
    out.kind = kind;
    out.length = length;
    switch (kind) {
    case VK_INT:
    case VK_FLT:
    case VK_DEC: std::memcpy(out.payload, data, static_cast<std::size_t>(length)); break;
    case VK_NULL: break;
    default: vcSetPtr(out, kind, data, length); break;
    }
    *cell = out;
    return 0;
}

}  // namespace

int utFnAlloc(ValueCell* args, void** out, std::size_t size) { return utPoolAlloc(utFnPool(args), out, size, 0); }

int utFnResult(ValueCell* args, std::uint32_t kindAndLength, std::uintptr_t a, std::uint32_t b, std::uint32_t c) {
    ValueCell* r = utFnResultCell(args);
    std::uint16_t kind = static_cast<std::uint16_t>(kindAndLength & 0xFFFF);
    std::int16_t length = static_cast<std::int16_t>(kindAndLength >> 16);
    std::uint32_t words[3] = {static_cast<std::uint32_t>(a), b, c};
    ValueCell out{};
    out.kind = kind;
    out.length = length;
    switch (kind) {
    case VK_INT: std::memcpy(out.payload, words, 4); break;
    case VK_FLT: std::memcpy(out.payload, words, 8); break;
    case VK_DEC: std::memcpy(out.payload, words, 12); break;
    case VK_NULL: out.length = 0; break;
    default: {
        std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
        void* chunk = nullptr;
        int rc = utPoolAlloc(utFnPool(args), &chunk, n, 0);
        if (rc != 0) return rc;
        if (n > 0) std::memcpy(chunk, reinterpret_cast<const void*>(a), n);
        vcSetPtr(out, kind, chunk, static_cast<std::int16_t>(n));
        break;
    }
    }
    *r = out;
    return 0;
}

int utCallFunction(void* context, Pool* pool, const UdfDesc* desc, int count, FnFrame* frame, ValueCell* result) {
    if (count > UT_FN_MAX_ARGS) return ERR_UDF_TOO_MANY_ARG;
    if (count < 0 || desc == nullptr || desc->fn == nullptr) return ERR_UDF_ARG_NOT_MATCH;
    ValueCell* args = utFnArgs(frame);
    for (int i = count - 1; i >= 0; --i) {
        int rc = convertCell(desc->types[i], pool, &args[i], ERR_UDF_ARG_NOT_MATCH);
        if (rc != 0) return rc;
    }
    frame->context = context;
    frame->reserved = 0;
    frame->pool = pool;
    vcSetNull(frame->cells[0]);
    int rc = desc->fn(count, args);
    if (rc != 0) return rc;

    ValueCell res = frame->cells[0];
    if (res.kind != VK_NULL && !convertibleKind(res.kind)) return ERR_UDF_ARG_NOT_MATCH;
    rc = convertCell(desc->types[UDF_RESULT_ENTRY], pool, &res, ERR_UDF_RTN_NOT_MATCH);
    if (rc != 0) return rc;
    if (res.kind == VK_NULL) vcSetNull(res);
    *result = res;
    return 0;
}

int utFnAddDesc(const UdfDesc* desc, std::int32_t* index) {
    // Every session registers its functions at connect: an equal descriptor
    // is handed out again, so the table holds each function once however
    // many sessions come and go.
    const UdfDesc c = canonical(*desc);
    const int rc = plTableAdd(PL_TABLE_FN_DESCS, &c, sizeof c, index);
    return rc == 0 ? 0 : ERR_OUT_OF_MEM;
}

int utFnGetDesc(std::int32_t index, UdfDesc* out) {
    return plTableGet(PL_TABLE_FN_DESCS, index, out, sizeof *out) == 0 ? 0 : ERR_NO_EXIST_UDF;
}

int utSetPageGetFn(UtPageGetFn fn, int number) {
    if (number < 0 || number >= UT_EVAL_MODES) return ERR_API_INTERNAL;
    if (gPageGet[number] != nullptr) return ERR_PD_DUP_SETUP;
    gPageGet[number] = fn;
    return 0;
}

int utSetPageGetFn0(UtLikeFn fn) {
    if (gLike != nullptr) return ERR_PD_DUP_SETUP;
    gLike = fn;
    return 0;
}

int utSetBlobMatchFn(UtBlobMatchFn fn, int number) {
    if (number < 0 || number >= UT_EVAL_MODES) return ERR_API_INTERNAL;
    if (gBlobMatch[number] != nullptr) return ERR_PD_DUP_MATCH_SETUP;
    gBlobMatch[number] = fn;
    return 0;
}

UtPageGetFn utGetPageGetFn(int mode) { return (mode >= 0 && mode < UT_EVAL_MODES) ? gPageGet[mode] : nullptr; }
UtLikeFn utGetLikeFn() { return gLike; }
UtBlobMatchFn utGetBlobMatchFn(int mode) {
    return (mode >= 0 && mode < UT_EVAL_MODES) ? gBlobMatch[mode] : nullptr;
}
