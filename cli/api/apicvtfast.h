// The fetched values nearly every fetch asks for, converted in the caller's
// own frame: INT to SQL_C_LONG, FLT to SQL_C_DOUBLE and a CHAR that fits to
// SQL_C_CHAR. A pair is taken only where apiConvertValue's general path
// ends in success with nothing posted, and does exactly what it would: the
// value, the out length, the binding's piece count. Everything else (NULL,
// a refused or truncated value, blanks to trim, the C types' aliases) is
// left to apiConvertValue, which the tests compare with through those
// aliases.
#pragma once
#include <cstdint>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "ut/src/utval.h"

// True when the value was converted: *out is its out length, 0 was the code.
inline bool apiConvertCommon(const CCMD* s, const ColumnDescription* desc, ColumnBinding* b, std::uint16_t kind,
                             std::int32_t length, const unsigned char* value, int cType, void* target,
                             std::int32_t targetLength, std::int32_t* out) {
    if (target == nullptr) return false;
    if (kind == VK_INT && cType == SQL_C_LONG && desc->sdt != SDT_DATE && desc->sdt != SDT_TIME) {
        // An INT value is 2 or 4 bytes (checked when the block was read).
        std::int32_t x = 0;
        if (length == 4) {
            std::memcpy(&x, value, sizeof x);
        } else {
            std::int16_t h = 0;
            std::memcpy(&h, value, sizeof h);
            x = h;
        }
        std::memcpy(target, &x, sizeof x);
        *out = 4;
    } else if (kind == VK_FLT && cType == SQL_C_DOUBLE) {
        double x = 0;
        if (length == 4) {
            float f = 0;
            std::memcpy(&f, value, sizeof f);
            x = f;
        } else {
            std::memcpy(&x, value, sizeof x);
        }
        std::memcpy(target, &x, sizeof x);
        *out = 8;
    } else if (kind == VK_CHAR && cType == SQL_C_CHAR && s->trimBlanks == 0) {
        const std::int32_t done = b != nullptr ? b->returned : 0;
        const std::int32_t remaining = done >= 0 && done < length ? length - done : 0;
        if (remaining >= targetLength) return false;
        auto* text = static_cast<char*>(target);
        if (remaining > 0) std::memcpy(text, value, static_cast<std::size_t>(remaining));
        text[remaining] = '\0';
        if (b != nullptr) b->returned += remaining;
        *out = remaining;
    } else {
        return false;
    }
    if (b != nullptr) b->value = nullptr;
    return true;
}
