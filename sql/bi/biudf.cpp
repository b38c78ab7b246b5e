// The session's function registry: a chained hash table of function
// entries read from SYSUSERFUNC rows.
#include "sql/bi/biudf.h"

#include <cstring>

#include "eng/engut/engle.h"
#include "sql/lx/lxsess.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

// The name up to its first blank or NUL, at most 18 characters.
int nameLen(const char* name) {
    int n = 0;
    while (n < QT_NAME_LEN && name[n] != '\0' && name[n] != ' ') ++n;
    return n;
}

// dst must hold QT_NAME_LEN + 1 bytes, since a name that fills all 18 characters puts its NUL in
// the last one. Anything behind the first blank is dropped, so "AB CD" becomes "AB".
void copyName(char* dst, const char* src) {
    const int n = nameLen(src);
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    dst[n] = '\0';
}

// One "%2d %4d %2d %2d " type text: type code, length, precision, scale.
UdfType parseType(const unsigned char* text) {
    // The text has no NUL of its own in the row and another text may follow it directly, so the
    // scan works on a terminated copy and cannot run on into the neighbour.
    char buf[UDF_TYPE_TEXT + 1];
    std::memcpy(buf, text, UDF_TYPE_TEXT);
    buf[UDF_TYPE_TEXT] = '\0';
    int type = 0, len = 0, prec = 0, scale = 0;
    utScanInts(buf, &type, &len, &prec, &scale);
    UdfType t{};
    t.type = static_cast<std::uint16_t>(type);
    t.length = static_cast<std::uint32_t>(len);
    t.precision = static_cast<std::uint32_t>(prec);
    t.scale = static_cast<std::uint16_t>(scale);
    return t;
}

}  // namespace

int udfHashName(const char* name) {
    int sum = 0;
    const int n = nameLen(name);
    for (int i = 0; i < n; ++i) sum += static_cast<signed char>(name[i]);
    const int h = sum % UDF_BUCKETS;
    // The remainder takes the sign of the sum, which bytes above 127 can make negative: -130 % 127
    // is -3, giving bucket 124. Without the correction the index would fall before the array.
    return h < 0 ? h + UDF_BUCKETS : h;
}

int udfCreateRegistry(SDCB* s) {
    if (s->udfRegistry != nullptr) return 0;
    void* p = nullptr;
    const int rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(UdfRegistry), &p, nullptr);
    if (rc != 0) return rc;
    s->udfRegistry = static_cast<UdfRegistry*>(p);
    return 0;
}

void udfFreeRegistry(SDCB* s) { s->udfRegistry = nullptr; }

int udfRegisterRow(SDCB* s, const unsigned char* row, int len) {
    // 54 bytes for a function without parameters; with eight the row needs 54 + 8 * 14 = 166,
    // which is UDF_ROW_MAX.
    constexpr int fixed = 4 + 2 * QT_NAME_LEN + UDF_TYPE_TEXT;
    if (row == nullptr || len < fixed) return ERR_UDF_ARG_NOT_MATCH;
    const int mode = static_cast<std::int16_t>(leGet16(row));
    // Read as signed, so that a word of 0xFFFF becomes -1 and fails the lower bound below.
    const int count = static_cast<std::int16_t>(leGet16(row + 2));
    // The count decides how many type texts are read: it is checked first.
    if (count < 0 || count > UDF_MAX_PARAMS || len < fixed + count * UDF_TYPE_TEXT) return ERR_UDF_ARG_NOT_MATCH;
    int rc = udfCreateRegistry(s);
    if (rc != 0) return rc;
    void* p = nullptr;
    rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(UdfEntry), &p, nullptr);
    if (rc != 0) return rc;
    auto* e = static_cast<UdfEntry*>(p);
    e->mode = static_cast<std::uint8_t>(mode & 0xff);
    e->paramCount = static_cast<std::uint16_t>(count);
    copyName(e->libName, reinterpret_cast<const char*>(row + 4));
    copyName(e->name, reinterpret_cast<const char*>(row + 4 + QT_NAME_LEN));
    e->result = parseType(row + 4 + 2 * QT_NAME_LEN);
    for (int i = 0; i < count; ++i) {
        e->params[i] = parseType(row + fixed + i * UDF_TYPE_TEXT);
        e->argSdt[i] = static_cast<std::int16_t>(e->params[i].type);
    }
    UdfRegistry* r = s->udfRegistry;
    e->desc.index = r->count++;
    e->desc.resultSdt = static_cast<std::int16_t>(e->result.type);
    e->desc.argc = static_cast<std::int16_t>(count);
    // The descriptor points into the entry itself, so the entry must stay where it is for as long
    // as a compiled expression uses the descriptor.
    e->desc.argSdt = e->argSdt;
    // At the front: a second entry of the same name hides the first.
    const int h = udfHashName(e->name);
    e->next = r->buckets[h];
    r->buckets[h] = e;
    return 0;
}

int udfResolve(SDCB* s, const char* name, UdfEntry** out) {
    *out = nullptr;
    if (s == nullptr || s->udfRegistry == nullptr || name == nullptr) return ERR_INVALID_FUNCTION;
    char probe[QT_NAME_LEN + 1];
    // Cut the same way as the stored names, so trailing blanks affect neither the bucket nor the
    // comparison. Case is not folded here: a lower-case name does not match an upper-case entry.
    copyName(probe, name);
    for (UdfEntry* e = s->udfRegistry->buckets[udfHashName(probe)]; e != nullptr; e = e->next) {
        if (std::strcmp(e->name, probe) == 0) {
            *out = e;
            return 0;
        }
    }
    return ERR_INVALID_FUNCTION;
}
