// Argument cells and results of the built-in functions.
#include <cstring>

#include "sql/ex/exfnint.h"
#include "ut/src/uterrno.h"

// Takes INT cells of two or four bytes; the two-byte value is widened with its sign. Other kinds
// are refused, not converted.
bool exArgInt(const ValueCell& c, std::int32_t* out) {
    if (c.kind != VK_INT) return false;
    if (c.length == 2) {
        std::int16_t v;
        std::memcpy(&v, c.payload, 2);
        *out = v;
    } else {
        *out = vcInt(c);
    }
    return true;
}

bool exArgDouble(const ValueCell& c, double* out) {
    if (c.kind != VK_FLT) return false;
    *out = vcDouble(c);
    return true;
}

bool exArgText(const ValueCell& c, const char** text, std::int32_t* length) {
    if ((c.kind != VK_CHAR && c.kind != VK_BIN) || c.length < 0) return false;
    *text = reinterpret_cast<const char*>(vcPtr(c));
    *length = c.length;
    // The text is not copied: the pointer leads to the cell's own bytes. It may be null only when
    // the length is 0.
    return *text != nullptr || c.length == 0;
}

bool exArgDec(const ValueCell& c, PackedDecimal* out) {
    if (c.kind != VK_DEC) return false;
    // The digits are not checked here; a malformed decimal shows up when the caller splits or
    // converts it.
    std::memcpy(out, c.payload, sizeof *out);
    return true;
}

int exReturnCell(ValueCell* args, const ValueCell& c) {
    std::uint32_t w[3];
    std::memcpy(w, c.payload, sizeof w);
    // The type word holds the kind in the low 16 bits and the length in the high 16.
    std::uint32_t type = c.kind | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.length)) << 16);
    switch (c.kind) {
    case VK_INT:
    case VK_FLT:
    case VK_DEC:
    case VK_NULL: return utFnResult(args, type, w[0], w[1], w[2]);
    // These kinds hand over the address of their bytes instead of the payload words.
    default:
        if (c.length < 0) return ERR_SQL_INTERNAL;
        return utFnResult(args, type, reinterpret_cast<std::uintptr_t>(vcPtr(c)), 0, 0);
    }
}

int exReturnNull(ValueCell* args) { return utFnResult(args, VK_NULL, 0, 0, 0); }

int exReturnInt(ValueCell* args, std::int32_t v) {
    return utFnResult(args, VK_INT | (4u << 16), static_cast<std::uint32_t>(v), 0, 0);
}

int exReturnDouble(ValueCell* args, double v) {
    std::uint32_t w[2];
    std::memcpy(w, &v, sizeof w);
    return utFnResult(args, VK_FLT | (8u << 16), w[0], w[1], 0);
}

int exReturnDec(ValueCell* args, const PackedDecimal& d) {
    std::uint32_t w[3];
    std::memcpy(w, &d, sizeof w);
    // The length is worked out from the decimal itself.
    std::uint32_t len = static_cast<std::uint32_t>(utDecLen(&d));
    return utFnResult(args, VK_DEC | (len << 16), w[0], w[1], w[2]);
}

int exReturnText(ValueCell* args, const char* text, std::int64_t length) {
    // Tested while still 64 bits wide, since the type word has only 16 bits for the length.
    if (length < 0 || length > EX_TEXT_MAX) return ERR_PD_OVERFLOW;
    return utFnResult(args, VK_CHAR | (static_cast<std::uint32_t>(length) << 16),
                      reinterpret_cast<std::uintptr_t>(text), 0, 0);
}

// On success the buffer has exactly length bytes, with none added for a terminator. On failure
// *out is left untouched.
int exTextAlloc(ValueCell* args, std::int64_t length, char** out) {
    if (length < 0 || length > EX_TEXT_MAX) return ERR_PD_OVERFLOW;
    void* p = nullptr;
    int rc = utFnAlloc(args, &p, static_cast<std::size_t>(length));
    if (rc != 0) return rc;
    *out = static_cast<char*>(p);
    return 0;
}
