// The check of a ParamBlock before the executor reads a byte of it.
#include "sql/sv/svsqlreq.h"

#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

constexpr int kEntry = 8;
constexpr int kLongRef = 20;     // a long value's reference: id, length, table id
constexpr std::int16_t kLongValue = -2;

// Whether a value of type may have len bytes; false for an unknown type.
bool valueFits(std::int16_t type, const unsigned char* v, std::int32_t len) {
    switch (type) {
        case SDT_INT: return len == 2 || len == 4;
        case SDT_FLT: return len == 4 || len == 8;
        case SDT_DEC:
        case SDT_TIMESTAMP: return len >= 1 && len <= 12;
        case SDT_DATE:
        case SDT_TIME: return len == 4;
        case SDT_NULL:
        case SDT_DEFAULT: return len == 0;
        case SDT_BIN:
        case SDT_CHR:
        case SDT_VAR:
        case SDT_LCHR:
        case SDT_LBIN:
        case SDT_FILE: return true;
        case kLongValue: {
            if (len < kLongRef) return false;
            bool inline_ = true;
            for (int i = 0; i < 8; ++i) inline_ = inline_ && v[i] == 0xFF;
            // Data collected on the client follow their reference.
            if (inline_) return len == kLongRef + static_cast<std::int64_t>(leGet32(v + 8));
            return len == kLongRef;
        }
        default: return false;
    }
}

}  // namespace

int svCheckParamBlock(const unsigned char* b, std::int32_t length, int nParams) {
    if (length == 0) return 0;
    if (b == nullptr || length < kEntry || length > SV_PARAM_BLOCK_MAX || nParams < 0) return ERR_SQL_INTERNAL;
    const std::int64_t table = static_cast<std::int64_t>(kEntry) * (nParams + 1);
    std::int32_t prev = static_cast<std::int32_t>(leGet32(b + 4));
    if (prev != table || prev > length) return ERR_SQL_INTERNAL;
    for (int i = 1; i <= nParams; ++i) {
        const unsigned char* e = b + kEntry * i;
        const auto type = static_cast<std::int16_t>(leGet16(e));
        const auto end = static_cast<std::int32_t>(leGet32(e + 4));
        if (end < prev || end > length || !valueFits(type, b + prev, end - prev)) return ERR_SQL_INTERNAL;
        prev = end;
    }
    return 0;
}
