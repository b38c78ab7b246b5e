// The ParamBlock builder: at every execution the current values of the bound
// parameters are checked, measured, given their exact room in one block and
// converted in place. The block is refused before anything is allocated when
// it would outgrow what the engine accepts.
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr int kEntrySize = 8;
constexpr std::int32_t kDefaultParam = -5;
constexpr std::int32_t kLenDataAtExec = -100;

enum ParamKind { PK_NULL, PK_DEFAULT, PK_DAE, PK_VALUE };

struct ParamPlan {
    ParamRecord* rec;
    ParamKind kind;
    int cls;
    std::int32_t length;    // measured or given bytes of a sized value
    std::int32_t reserved;
    std::int16_t described;
    DataAtExecItem* item;
};

bool sizedClass(int cls) { return cls == 0 || cls == 3 || cls == 7; }

std::int16_t describedSdt(const CCMD* s, int i) {
    if (s->params == nullptr || i > s->paramCount) return -1;
    return s->params[i - 1].sdt;
}

// The length word's meaning; 5327 for a word that asks for nothing known or a
// value that is not there.
int classify(CCMD* s, int i, ParamPlan* p) {
    const std::int32_t word = p->rec->length != nullptr ? *p->rec->length : SQL_NTS;
    if (word == SQL_NULL_DATA) p->kind = PK_NULL;
    else if (word == kDefaultParam) p->kind = PK_DEFAULT;
    else if (word == SQL_DATA_AT_EXEC || word <= kLenDataAtExec) p->kind = PK_DAE;
    else if (word == SQL_NTS || word >= 0) p->kind = PK_VALUE;
    else return API_POST(s, ERR_INV_BUFFER_LEN, i, word, 0);
    if (p->kind == PK_VALUE && p->rec->value == nullptr) return API_POST(s, ERR_INV_BUFFER_LEN, i, word, 0);
    p->length = word;
    return RTN_OK;
}

// Bytes of a sized value: the given length, else the text up to its zero
// byte, read no further than a block could ever carry.
std::int32_t measure(const ParamPlan& p) {
    if (p.length >= 0) return p.length;
    const auto* v = static_cast<const char*>(p.rec->value);
    return static_cast<std::int32_t>(strnlen(v, static_cast<std::size_t>(PARAM_BLOCK_MAX) + 1));
}

std::int32_t smaller(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

std::int32_t reserve(const ParamPlan& p) {
    const ParamRecord* r = p.rec;
    switch (p.kind) {
    case PK_NULL:
    case PK_DEFAULT: return 0;
    case PK_DAE: return p.item->valueLength > 0 ? p.item->valueLength : 0;
    case PK_VALUE: break;
    }
    const std::int32_t v = r->valueLength > 0 ? r->valueLength : 0;
    if (p.cls == 7) return PARAM_LONGREF_SIZE;
    if (p.cls == 0 || p.cls == 3) {
        const std::int32_t bytes = p.cls == 0 && (r->sdt == PSDT_BIN || r->sdt == PSDT_LBIN) ? p.length / 2 : p.length;
        switch (r->sdt) {
        case PSDT_CHR: case PSDT_VAR: case PSDT_BIN: return smaller(v, bytes);
        case PSDT_LCHR: case PSDT_LBIN: return p.described == PSDT_FILE ? PARAM_LONGREF_SIZE : bytes;
        case PSDT_FILE: return p.length;
        default: break;
        }
    }
    return v;
}

int convert(CCMD* s, ParamCvt* c, int cls) {
    switch (cls) {
    case 0: return apiCvtChar(s, c);
    case 1: return apiCvtInteger(s, c);
    case 2: return apiCvtFloat(s, c);
    case 3: return apiCvtBinary(s, c);
    case 4: return apiCvtDate(s, c);
    case 5: return apiCvtTime(s, c);
    case 6: return apiCvtTimestamp(s, c);
    default: return apiCvtFileName(s, c);
    }
}

void putEntry(unsigned char* block, int i, std::int16_t type, std::int32_t end) {
    unsigned char* e = block + kEntrySize * i;
    std::memcpy(e, &type, 2);
    std::memcpy(e + 4, &end, 4);
}

// Blocks up to this size are built in the statement's kept room, which grows
// by doubling from kKeptParamsMin; larger ones are rare and take heap memory
// of the execution.
constexpr std::int64_t kKeptParamsMin = 256;
constexpr std::int64_t kKeptParamsMax = 4000;

// Room for a block of total bytes, cleared as a new chunk of the heap is:
// the kept room when it is large enough (made or grown when the block is
// small enough to keep), else memory under the result key.
int blockRoom(CCMD* s, std::int64_t total, unsigned char** out) {
    if (total > s->keptParamsSize && total <= kKeptParamsMax) {
        std::int64_t size = s->keptParamsSize > 0 ? 2 * static_cast<std::int64_t>(s->keptParamsSize) : kKeptParamsMin;
        while (size < total) size *= 2;
        if (size > kKeptParamsMax) size = kKeptParamsMax;
        void* mem = nullptr;
        // Without memory for the room the block is built as before.
        if (utHeapAllocUncleared(s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(size), &mem, &s->ownKey) ==
            RTN_OK) {
            s->keptParams = static_cast<unsigned char*>(mem);
            s->keptParamsSize = static_cast<std::int32_t>(size);
        }
    }
    if (total <= s->keptParamsSize) {
        // Every byte that is sent is cleared first, as in a new chunk: the
        // entries' unused halves and the room a value did not fill.
        std::memset(s->keptParams, 0, static_cast<std::size_t>(total));
        *out = s->keptParams;
        return RTN_OK;
    }
    void* mem = nullptr;
    const int arc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(total), &mem, &s->resultKey);
    if (arc != RTN_OK) return API_POST(s, arc, static_cast<std::int32_t>(total), 0, 0);
    *out = static_cast<unsigned char*>(mem);
    return RTN_OK;
}

// A collected data-at-execution value; long data always travel as a
// reference, an empty one when nothing was put.
std::int16_t placeItem(DataAtExecItem* item, unsigned char* at) {
    std::int16_t type = item->sdt;
    const bool isLong = type == PSDT_LCHR || type == PSDT_LBIN || type == PSDT_LONGREF;
    if (item->value != nullptr && item->valueLength > 0)
        std::memcpy(at, item->value, static_cast<std::size_t>(item->valueLength));
    if (isLong) {
        type = PSDT_LONGREF;
        std::uint32_t total = 0;
        if (item->valueLength >= PARAM_LONGREF_SIZE) std::memcpy(&total, at + 8, 4);
        if (item->putState == 0 && total == 0 && item->valueLength >= PARAM_LONGREF_SIZE)
            std::memset(at, 0, PARAM_LONGREF_SIZE);
    }
    return type;
}

}  // namespace

int apiBuildParamBlock(CCMD* s, int n) {
    // A block of an earlier execution is never sent again.
    s->paramBlock = nullptr;
    s->paramHeadSize = 0;
    s->paramValueSize = 0;
    if (n < 1 || n > API_MAX_PARAM) return API_POST(s, ERR_API_INTERNAL, n, 0, 0);
    ParamPlan plan[API_MAX_PARAM];
    int dae = 0;
    // Every length word and value pointer is checked before anything is
    // measured or converted.
    for (int i = 1; i <= n; ++i) {
        ParamPlan& p = plan[i - 1];
        p = ParamPlan{apiParamRecord(s, i), PK_VALUE, 0, 0, 0, describedSdt(s, i), nullptr};
        if (p.rec == nullptr) return API_POST(s, ERR_API_INTERNAL, i, 0, 0);
        p.cls = apiParamClass(p.rec->cType);
        const int rc = classify(s, i, &p);
        if (rc != RTN_OK) return rc;
        if (p.kind == PK_DAE) {
            if (s->daeItems == nullptr || dae >= s->daeCount) return API_POST(s, ERR_API_INTERNAL, i, dae, 0);
            p.item = &s->daeItems[dae++];
        }
    }
    const std::int64_t head = static_cast<std::int64_t>(kEntrySize) * (n + 1);
    std::int64_t total = head;
    for (int i = 0; i < n; ++i) {
        ParamPlan& p = plan[i];
        if (p.kind == PK_VALUE && sizedClass(p.cls)) p.length = measure(p);
        p.reserved = reserve(p);
        total += p.reserved;
        if (total > PARAM_BLOCK_MAX) return API_POST(s, ERR_OVER_MAX_PARM_BUF_SIZE, i + 1, PARAM_BLOCK_MAX, 0);
    }

    unsigned char* block = nullptr;
    const int arc = blockRoom(s, total, &block);
    if (arc != RTN_OK) return arc;
    putEntry(block, 0, 0, static_cast<std::int32_t>(head));

    int warning = RTN_OK;
    auto pos = static_cast<std::int32_t>(head);
    for (int i = 1; i <= n; ++i) {
        ParamPlan& p = plan[i - 1];
        const ParamRecord* r = p.rec;
        if (p.described == PSDT_FILE && r->sdt != PSDT_LCHR && r->sdt != PSDT_LBIN && r->sdt != PSDT_FILE)
            return API_POST(s, ERR_TYPE_MISMATCH, i, r->sdt, p.described);
        std::int16_t type = 0;
        if (p.kind == PK_NULL || p.kind == PK_DEFAULT) {
            type = p.kind == PK_NULL ? PSDT_NULL : PSDT_DEFAULT;
        } else if (p.kind == PK_DAE) {
            type = placeItem(p.item, block + pos);
            pos += p.item->value != nullptr ? p.reserved : 0;
        } else if (std::int32_t w = 0; apiCvtDirect(r, block + pos, p.reserved, &w, &type) == 0) {
            pos += w;
        } else {
            ParamCvt c{r, p.length, p.described, block + pos, p.reserved, 0, r->sdt};
            const int rc = convert(s, &c, p.cls);
            if (rc >= 100) return rc;
            if (c.written < 0 || c.written > p.reserved) return API_POST(s, ERR_API_INTERNAL, i, c.written, p.reserved);
            if (rc >= 40 && rc > warning) warning = rc;
            pos += c.written;
            type = c.typeWord;
        }
        putEntry(block, i, type, pos);
    }
    s->paramBlock = block;
    s->paramHeadSize = static_cast<std::int32_t>(head);
    s->paramValueSize = static_cast<std::int32_t>(total - head);
    return warning;
}
