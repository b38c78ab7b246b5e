// Binding host values and outer columns into compiled predicates. One pass
// measures and checks every host description before a byte is written (so a
// refused value leaves the block as it was), then one pass writes them.
//
// Run-time values of the data area follow the constants: each starts where
// the directory entry before it ends, and the block's used length grows to
// cover them, so that a copy of the block (the storage engine's) reads them
// inside its bounds. Binding again writes them from the same place.
#include "sql/ex/expbind.h"

#include <cstring>

#include "ut/src/utcolval.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

const std::uint16_t SdtKindTable[16] = {0x2000, 0x0000, 0x1000, 0x1000, 0x3000, 0x6000, 0x4000, 0x6000,
                                        0x2000, 0x0000, 0x5000, 0x5000, 0x2000, 0xF000, 0x5000, 0x2000};

ExParamArea exParamsOf(const SCMD* stmt) {
    const ExecRecord* r = stmt != nullptr ? stmt->execRecord : nullptr;
    if (r == nullptr || r->params == nullptr || r->paramsLength <= 0) {
        // A stored command's values given with EXECUTE stand for its parameters.
        if (stmt != nullptr && stmt->commandParams != nullptr && stmt->commandParamsLength > 0)
            return ExParamArea{stmt->commandParams, stmt->commandParamsLength};
        return ExParamArea{nullptr, 0};
    }
    return ExParamArea{static_cast<const unsigned char*>(r->params), r->paramsLength};
}

namespace {

constexpr int DATA_END_MAX = 4095;      // reach of a directory entry's 12-bit end offset
constexpr int LONG_HEADER = 20;
constexpr int KEY_OUT_MAX = 4096 + 16;  // a converted key value: at least 12 bytes and a text key's length

bool isIntType(int t) { return t == SDT_INT || t == SDT_DATE || t == SDT_TIME; }
bool isTextType(int t) { return t == SDT_BIN || t == SDT_CHR || t == SDT_VAR; }
bool isDecType(int t) { return t == SDT_DEC || t == SDT_TIMESTAMP || t == SDT_MON; }

// The width a fixed-width value of the type may have; other types take any.
bool widthFits(int type, std::int32_t len) {
    if (isIntType(type)) return len == 2 || len == 4;
    if (type == SDT_FLT) return len == 4 || len == 8;
    if (isDecType(type)) return len <= 12;
    return true;
}

// The parameter area after its check: entries 1 .. count, each value inside it.
struct Params {
    const unsigned char* data = nullptr;
    int count = 0;
};

int checkParams(const ExParamArea& a, Params* out) {
    *out = Params{};
    if (a.data == nullptr || a.length <= 0) return 0;
    if (a.length < EX_PARAM_ENTRY) return ERR_PD_INVALID_HOST;
    const std::int32_t first = static_cast<std::int32_t>(leGet32(a.data + 4));
    if (first < EX_PARAM_ENTRY || first % EX_PARAM_ENTRY != 0 || first > a.length) return ERR_PD_INVALID_HOST;
    const int n = first / EX_PARAM_ENTRY - 1;
    std::int32_t prev = first;
    for (int i = 1; i <= n; ++i) {
        const unsigned char* e = a.data + EX_PARAM_ENTRY * i;
        const std::int16_t type = static_cast<std::int16_t>(leGet16(e));
        const std::int32_t end = static_cast<std::int32_t>(leGet32(e + 4));
        if (end < prev || end > a.length || !widthFits(type, end - prev)) return ERR_PD_INVALID_HOST;
        prev = end;
    }
    out->data = a.data;
    out->count = n;
    return 0;
}

// One host value of a checked area.
struct HostValue {
    std::int16_t type;
    const unsigned char* bytes;
    std::int32_t length;
};

int hostValue(const Params& p, int hid, HostValue* v) {
    if (hid < 1 || hid > p.count) return ERR_PD_INVALID_HOST;
    const unsigned char* e = p.data + EX_PARAM_ENTRY * hid;
    const std::int32_t start = static_cast<std::int32_t>(leGet32(e - EX_PARAM_ENTRY + 4));
    const std::int32_t end = static_cast<std::int32_t>(leGet32(e + 4));
    v->type = static_cast<std::int16_t>(leGet16(e));
    v->bytes = p.data + start;
    v->length = end - start;
    return 0;
}

// A value to be written: its kind and bytes, INT and FLT already widened.
struct Value {
    std::uint16_t kind = VK_NULL;
    const unsigned char* bytes = nullptr;
    int length = 0;
    unsigned char wide[8] = {};
};

// Widens a 1- or 2-byte INT to 4 bytes and a 4-byte FLT to a double; false
// for another length of those kinds.
bool widen(Value* v) {
    if (v->kind == VK_INT) {
        std::int32_t i;
        if (v->length == 1) i = static_cast<std::int8_t>(v->bytes[0]);
        else if (v->length == 2) i = static_cast<std::int16_t>(leGet16(v->bytes));
        else return v->length == 4;
        std::memcpy(v->wide, &i, 4);
        v->bytes = v->wide;
        v->length = 4;
    } else if (v->kind == VK_FLT) {
        if (v->length == 8) return true;
        if (v->length != 4) return false;
        float f;
        std::memcpy(&f, v->bytes, 4);
        const double d = f;
        std::memcpy(v->wide, &d, 8);
        v->bytes = v->wide;
        v->length = 8;
    }
    return true;
}

// A host value as the data area stores it.
int dataHost(const HostValue& h, Value* v) {
    if (h.type == SDT_NULL) return ERR_PD_NULL_HOST;
    if (h.type == SDT_DEFAULT) return ERR_PD_DEFAULT_HOST;
    if (!isIntType(h.type) && !isTextType(h.type) && h.type != SDT_FLT && h.type != SDT_DEC &&
        h.type != SDT_TIMESTAMP)
        return ERR_PD_INVALID_HOST;
    v->kind = SdtKindTable[h.type];
    v->bytes = h.bytes;
    v->length = h.length;
    return widen(v) ? 0 : ERR_PD_INVALID_HOST;
}

// A source column's value; a column of a kind no slot takes is refused.
int columnValue(const SourceTable* sources, const PredHostDesc& d, Value* v) {
    std::uint16_t tc = 0;
    const unsigned char* addr = nullptr;
    const int rc = exGetColumn(sources, d.source, d.column, &tc, &addr);
    if (rc != 0) return rc;
    v->kind = tcKind(tc);
    v->length = tcNum(tc);
    v->bytes = addr;
    if (v->kind == VK_NULL) {
        v->length = 0;
        return 0;
    }
    if (addr == nullptr) return ERR_PD_INVALID_HOST;
    switch (v->kind) {
    case VK_BIN: case VK_CHAR: return 0;
    case VK_INT: case VK_FLT: return widen(v) ? 0 : ERR_PD_INVALID_HOST;
    case VK_OID: return v->length == 8 ? 0 : ERR_PD_INVALID_HOST;
    case VK_DEC: return v->length <= 12 ? 0 : ERR_PD_INVALID_HOST;
    case VK_BLOB: return v->length >= LONG_HEADER ? 0 : ERR_PD_INVALID_HOST;
    default: return ERR_PD_INVALID_HOST;
    }
}

// Bytes a value takes in the data area.
int dataSize(const Value& v) {
    switch (v.kind) {
    case VK_BIN: case VK_CHAR: return (v.length + 5) & ~3;
    case VK_INT: return 4;
    case VK_FLT: case VK_OID: return 8;
    case VK_DEC: return 12;
    case VK_BLOB: return (v.length + 3) & ~3;   // the header and an inline value's bytes
    default: return 0;                           // NULL
    }
}

// Where a host description writes: the directory entry (from byte 28), the
// value's start and room.
struct Slot {
    bool key = false;
    int section = 0;   // key: start of its section (from byte 28); data: doff
    int entry = 0;     // offset of the directory entry from the section start
    int start = 0;     // of the value, from the section start
    int width = 0;     // key: the slot's fixed width
};

struct Block {
    PredBlock* b;
    unsigned char* base;
    int nHosts;
    int dataRoom;      // bytes from doff to the end of the allocation
    int dataDir;       // the data area's directory length, 0 without one
    bool extraKey;     // a non-empty extra start key: the conversion pads
};

int checkBlock(PredBlock* b, Block* out) {
    if (b->tlen < PD_HDR_LEN || b->tlen2 < PD_HDR_LEN || b->tlen2 > b->tlen || b->stoff < 0 || b->spoff < b->stoff ||
        b->xstoff < b->spoff || b->xspoff < b->xstoff || b->ooff < b->xspoff || b->hoff < b->ooff ||
        b->doff < b->hoff || b->doff > b->tlen2 - PD_HDR_LEN)
        return ERR_SQL_INTERNAL;
    out->b = b;
    out->base = pdBase(b);
    out->nHosts = (b->doff - b->hoff) / static_cast<int>(sizeof(PredHostDesc));
    out->dataRoom = b->tlen - PD_HDR_LEN - b->doff;
    const int used = b->tlen2 - PD_HDR_LEN - b->doff;
    out->dataDir = used >= 2 ? leGet16(out->base + b->doff) & TC_NUM_MASK : 0;
    if (out->dataDir > used) return ERR_SQL_INTERNAL;
    out->extraKey = pdKeyLen(b->xstoff, b->xspoff) > 0;
    return 0;
}

PredHostDesc hostDesc(const Block& k, int i) {
    PredHostDesc d;
    std::memcpy(&d, k.base + k.b->hoff + sizeof d * static_cast<std::size_t>(i), sizeof d);
    return d;
}

// The key slot of a description: its section, entry and fixed width.
int keySlot(const Block& k, const PredHostDesc& d, Slot* s) {
    const PredBlock* b = k.b;
    int from, to;
    if (d.off < b->spoff) from = b->stoff, to = b->spoff;
    else if (d.off < b->xstoff) from = b->spoff, to = b->xstoff;
    else if (d.off < b->xspoff) from = b->xstoff, to = b->xspoff;
    else from = b->xspoff, to = b->ooff;
    const int rel = d.off - from;
    if (to - from < 4 || rel < 2 || rel % 2 != 0) return ERR_SQL_INTERNAL;
    const unsigned char* sec = k.base + from;
    const int dirLen = leGet16(sec) & TC_NUM_MASK;
    if (rel >= dirLen || dirLen > to - from) return ERR_SQL_INTERNAL;
    const int start = leGet16(sec + rel - 2) & TC_NUM_MASK;
    const int end = leGet16(sec + rel) & TC_NUM_MASK;
    if (start < dirLen || end < start || end > to - from) return ERR_SQL_INTERNAL;
    s->key = true;
    s->section = from;
    s->entry = rel;
    s->start = start;
    s->width = end - start;
    return 0;
}

// A key slot's value: a host value converted to the key column's type, or a
// source column as it is.
struct KeyValue {
    Value v;
    const unsigned char* original = nullptr;   // the text before any cut, for the cut-off test
    int originalLength = 0;
    unsigned char out[KEY_OUT_MAX];
};

int keyHostValue(const Block& k, const PredHostDesc& d, const HostValue& h, KeyValue* kv) {
    if (d.length < 0 || d.length > KEY_OUT_MAX - 16) return ERR_SQL_INTERNAL;
    std::int16_t sdt = 0, len = 0;
    std::memset(kv->out, 0, 16);
    const int rc = utCvtKeyValue(d.op, d.type, d.length, h.type, static_cast<std::int16_t>(h.length), h.bytes,
                                 k.extraKey ? 1 : 0, &sdt, &len, kv->out);
    if (rc != 0) return rc;
    if (sdt < 0 || sdt > SDT_SERIAL || len < 0 || len > KEY_OUT_MAX) return ERR_SQL_INTERNAL;
    kv->v.kind = SdtKindTable[sdt];
    kv->v.bytes = kv->out;
    kv->v.length = len;
    if (isTextType(h.type)) {
        kv->original = h.bytes;
        kv->originalLength = h.length;
    }
    return 0;
}

// Writes a key value into its slot: cut to the slot, the rest filled (blanks
// for CHAR, zero bytes otherwise), the entry's kind set to the value's (a
// conversion's bound markers have kinds of their own). A CHAR value that
// was cut (by the column's length or the slot's) where what is cut off is
// not all blanks sorts above the slot's text padded with blanks: a blank
// last byte is raised to "!" so that the key stays above it too. A value
// that fits, trailing blanks included, is stored as it is.
void writeKeyValue(const Block& k, const Slot& s, const Value& v, const unsigned char* original, int originalLength) {
    unsigned char* sec = k.base + s.section;
    unsigned char* p = sec + s.start;
    const int n = v.length < s.width ? v.length : s.width;
    // The widths of numeric keys copy without a call.
    if (n == 4) std::memcpy(p, v.bytes, 4);
    else if (n == 8) std::memcpy(p, v.bytes, 8);
    else if (n > 0) std::memcpy(p, v.bytes, static_cast<std::size_t>(n));
    if (n < s.width) std::memset(p + n, v.kind == VK_CHAR ? ' ' : 0, static_cast<std::size_t>(s.width - n));
    const std::uint16_t ent = leGet16(sec + s.entry);
    pdPutU16(sec + s.entry, static_cast<std::uint16_t>(v.kind | (ent & TC_NUM_MASK)));
    if (v.kind != VK_CHAR || s.width == 0 || p[s.width - 1] != ' ') return;
    const unsigned char* text = original != nullptr ? original : v.bytes;
    const int len = original != nullptr ? originalLength : v.length;
    for (int i = n; i < len; ++i)
        if (text[i] != ' ') {
            p[s.width - 1] = '!';
            return;
        }
}

void writeKey(const Block& k, const Slot& s, const KeyValue& kv) { writeKeyValue(k, s, kv.v, kv.original, kv.originalLength); }

// The data slot of a description: its entry and where its value starts
// (where the entry before it ends; prevEntry/prevEnd give the end of the
// description written just before, if it precedes this one).
int dataSlot(const Block& k, const PredHostDesc& d, int prevEntry, int prevEnd, Slot* s) {
    const int rel = d.off - k.b->doff;
    if (k.dataDir < 4 || rel < 2 || rel % 2 != 0 || rel >= k.dataDir || rel <= prevEntry) return ERR_SQL_INTERNAL;
    const unsigned char* dir = k.base + k.b->doff;
    const int start = rel - 2 == prevEntry ? prevEnd : leGet16(dir + rel - 2) & TC_NUM_MASK;
    if (start < k.dataDir) return ERR_SQL_INTERNAL;
    s->key = false;
    s->section = k.b->doff;
    s->entry = rel;
    s->start = start;
    return 0;
}

void writeData(const Block& k, const Slot& s, const Value& v, int end) {
    unsigned char* area = k.base + k.b->doff;
    unsigned char* p = area + s.start;
    const int size = end - s.start;
    std::memset(p, 0, static_cast<std::size_t>(size));
    if (v.kind == VK_BIN || v.kind == VK_CHAR) {
        pdPutU16(p, static_cast<std::uint16_t>(v.length));
        if (v.length > 0) std::memcpy(p + 2, v.bytes, static_cast<std::size_t>(v.length));
    } else if (v.kind != VK_NULL && v.length > 0) {
        std::memcpy(p, v.bytes, static_cast<std::size_t>(v.length));
    }
    pdPutU16(area + s.entry, static_cast<std::uint16_t>(v.kind | end));
}

// The value of description d, checked as the measure pass asks.
int resolve(const Block& k, const PredHostDesc& d, bool key, const Params& params, const SourceTable* sources,
            KeyValue* kv) {
    kv->v = Value{};
    kv->original = nullptr;
    if (d.kind == PDH_OUTER) {
        const int rc = columnValue(sources, d, &kv->v);
        if (rc != 0) return rc;
        if (key && kv->v.kind == VK_NULL) return ERR_NULL_HOST;
        return 0;
    }
    if (d.kind != PDH_PARM && d.kind != PDH_XKEY) return ERR_SQL_INTERNAL;
    HostValue h{};
    int rc = hostValue(params, d.hid, &h);
    if (rc != 0) return rc;
    if (!key) return dataHost(h, &kv->v);
    if (h.type == SDT_NULL) return ERR_PD_NULL_HOST;
    if (h.type == SDT_DEFAULT) return ERR_PD_DEFAULT_HOST;
    return keyHostValue(k, d, h, kv);
}

// Where description i writes and the value it writes there, checked as the
// measure asks; *end is the end of a data value (-1 for a key slot). The
// value's bytes lie outside the block, so it stays good when the block grows.
struct Bound {
    bool key = false;
    Slot s;
    int end = -1;
};

int prepare(const Block& k, int i, const Params& params, const SourceTable* sources, int prevEntry, int prevEnd,
            Bound* out, KeyValue* kv) {
    const PredHostDesc d = hostDesc(k, i);
    out->key = d.off < k.b->ooff;
    int rc = out->key ? (d.off >= 0 ? keySlot(k, d, &out->s) : ERR_SQL_INTERNAL) : dataSlot(k, d, prevEntry, prevEnd, &out->s);
    if (rc == 0) rc = resolve(k, d, out->key, params, sources, kv);
    if (rc != 0) return rc;
    if (out->key) {
        out->end = -1;
        return 0;
    }
    out->end = out->s.start + dataSize(kv->v);
    // The end check counts an OID as wide as a long-value header.
    if ((kv->v.kind == VK_OID ? out->s.start + LONG_HEADER : out->end) > DATA_END_MAX) return ERR_HOST_TOO_LONG;
    return 0;
}

void writeBound(const Block& k, const Bound& w, const KeyValue& kv) {
    if (w.key) writeKey(k, w.s, kv);
    else writeData(k, w.s, kv.v, w.end);
}

// Measures (write false) or writes (write true) every description; *dataEnd
// receives the end of the last data value (-1 when none) and *dataStart
// where the first one begins.
int bindPass(const Block& k, const Params& params, const SourceTable* sources, bool write, int* dataStart,
             int* dataEnd) {
    KeyValue kv;
    int prevEntry = -2, prevEnd = 0;   // no data value yet: the first one starts behind the directory
    *dataStart = *dataEnd = -1;
    for (int i = 0; i < k.nHosts; ++i) {
        Bound w;
        const int rc = prepare(k, i, params, sources, prevEntry, prevEnd, &w, &kv);
        if (rc != 0) return rc;
        if (write) writeBound(k, w, kv);
        if (w.key) continue;
        if (*dataStart < 0) *dataStart = w.s.start;
        prevEntry = w.s.entry;
        prevEnd = *dataEnd = w.end;
    }
    return 0;
}

// A block of one host description (a look-up's key, a join's outer value):
// its value is resolved and checked once and then written, so a refusal
// still leaves the block as it was.
int bindSingle(void** holder, Block k, const Params& params, const SourceTable* sources, Heap* heap,
               HeapCmdList** chain) {
    KeyValue kv;
    Bound w;
    int rc = prepare(k, 0, params, sources, -2, 0, &w, &kv);
    if (rc != 0) return rc;
    if (w.end > k.dataRoom) {
        PredBlock* b = k.b;
        if ((rc = exGrowPredBlock(&b, w.end - (b->tlen2 - PD_HDR_LEN - b->doff), heap, chain)) != 0) return rc;
        *holder = b;
        if ((rc = checkBlock(b, &k)) != 0) return rc;
    }
    writeBound(k, w, kv);
    if (!w.key) k.b->tlen2 = static_cast<std::int16_t>(PD_HDR_LEN + k.b->doff + w.end);
    return 0;
}

int bindOidRef(OidHostRef* r, const ExParamArea& area) {
    if (r->hid == 0) return 0;
    Params params;
    int rc = checkParams(area, &params);
    HostValue h{};
    if (rc == 0) rc = hostValue(params, r->hid, &h);
    if (rc != 0) return rc;
    if (h.type == SDT_NULL) return ERR_PD_NULL_HOST;
    if (h.length < 8) return ERR_PD_INVALID_HOST;
    std::memcpy(r->oid, h.bytes, 8);
    return 0;
}

// The length bits of the directory words a memo of slot s in k rests on.
void memoWords(const Block& k, int section, int entry, std::uint16_t words[4]) {
    const unsigned char* sec = k.base + section;
    words[0] = leGet16(sec) & TC_NUM_MASK;
    words[1] = leGet16(sec + entry - 2) & TC_NUM_MASK;
    words[2] = leGet16(sec + entry) & TC_NUM_MASK;
    words[3] = static_cast<std::uint16_t>(k.dataDir);
}

// Whether the memo was found for the block as it lies now: the same header,
// description and directory words give the same slot.
bool memoHolds(const ExBindMemo& m, PredBlock* b) {
    // The mark first: another kind of block may now lie where one was kept,
    // and only a predicate block has a whole header to compare.
    if (m.block != b || std::memcmp(b, PD_MARK, 4) != 0 || std::memcmp(&m.header, b, sizeof m.header) != 0) return false;
    const unsigned char* base = pdBase(b);
    if (std::memcmp(&m.desc, base + b->hoff, sizeof m.desc) != 0) return false;
    const unsigned char* sec = base + m.section;
    const int used = b->tlen2 - PD_HDR_LEN - b->doff;
    const int dataDir = used >= 2 ? leGet16(base + b->doff) & TC_NUM_MASK : 0;
    return (leGet16(sec) & TC_NUM_MASK) == m.words[0] && (leGet16(sec + m.entry - 2) & TC_NUM_MASK) == m.words[1] &&
           (leGet16(sec + m.entry) & TC_NUM_MASK) == m.words[2] && dataDir == m.words[3];
}

// Remembers the slot of a block of one key-slot description (its layout
// checked as the long bind checks it); any other block leaves the memo empty.
void remember(ExBindMemo* m, void* holder) {
    m->block = nullptr;
    if (holder == nullptr || std::memcmp(holder, PD_MARK, 4) != 0) return;
    Block k{};
    if (checkBlock(static_cast<PredBlock*>(holder), &k) != 0 || k.nHosts != 1) return;
    const PredHostDesc d = hostDesc(k, 0);
    Slot s;
    if (d.off < 0 || d.off >= k.b->ooff || keySlot(k, d, &s) != 0) return;
    std::memcpy(&m->header, holder, sizeof m->header);
    m->desc = d;
    m->section = static_cast<std::int16_t>(s.section);
    m->entry = static_cast<std::int16_t>(s.entry);
    m->start = static_cast<std::int16_t>(s.start);
    m->width = static_cast<std::int16_t>(s.width);
    memoWords(k, s.section, s.entry, m->words);
    m->block = holder;
}

}  // namespace

int exBindPredHostsMemo(ExBindMemo* memo, void** holder, const ExParamArea& area, const SourceTable* sources,
                        Heap* heap, HeapCmdList** chain) {
    if (memo == nullptr || holder == nullptr || *holder == nullptr)
        return exBindPredHosts(holder, area, sources, heap, chain);
    auto* b = static_cast<PredBlock*>(*holder);
    if (!memoHolds(*memo, b)) {
        const int rc = exBindPredHosts(holder, area, sources, heap, chain);
        remember(memo, *holder);
        return rc;
    }
    // The layout is the one the long bind checked: what is left of it is
    // the parameter area's check, the value and its write, in its order.
    Params params;
    int rc = checkParams(area, &params);
    if (rc != 0) return rc;
    Block k{};
    k.b = b;
    k.base = pdBase(b);
    k.nHosts = 1;
    k.extraKey = pdKeyLen(b->xstoff, b->xspoff) > 0;
    Slot s;
    s.key = true;
    s.section = memo->section;
    s.entry = memo->entry;
    s.start = memo->start;
    s.width = memo->width;
    if (memo->desc.kind == PDH_OUTER) {
        // An outer row's column goes in as it is: no conversion area.
        Value v;
        if ((rc = columnValue(sources, memo->desc, &v)) != 0) return rc;
        if (v.kind == VK_NULL) return ERR_NULL_HOST;
        writeKeyValue(k, s, v, nullptr, 0);
        return 0;
    }
    KeyValue kv;
    if ((rc = resolve(k, memo->desc, true, params, sources, &kv)) != 0) return rc;
    writeKey(k, s, kv);
    return 0;
}

ExBindMemo* exBindMemoOf(SCMD* st, const void* block) {
    ExKept* kept = st != nullptr ? st->kept : nullptr;
    if (kept == nullptr || block == nullptr) return nullptr;
    if (kept->binds == nullptr) {
        void* p = nullptr;
        if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExBindMemo) * EX_BIND_MEMOS, &p, &st->kphp) != 0)
            return nullptr;
        kept->binds = static_cast<ExBindMemo*>(p);
    }
    ExBindMemo* m = kept->binds;
    for (int i = 0; i < EX_BIND_MEMOS; ++i)
        if (m[i].block == block) return &m[i];
    ExBindMemo* next = &m[kept->nextBind++ % EX_BIND_MEMOS];
    next->block = nullptr;
    return next;
}

int exGrowPredBlock(PredBlock** holder, int needed, Heap* heap, HeapCmdList** chain) {
    if (holder == nullptr || *holder == nullptr || needed < 0 || heap == nullptr) return ERR_SQL_INTERNAL;
    const PredBlock* old = *holder;
    if (old->tlen2 < PD_HDR_LEN || old->tlen2 > old->tlen) return ERR_SQL_INTERNAL;
    const long size = (static_cast<long>(old->tlen2) + needed + 7) & ~7L;
    if (size > INT16_MAX) return ERR_HOST_TOO_LONG;
    void* p = nullptr;
    const int rc = utHeapAlloc(heap, HEAP_LVL_CMD, static_cast<std::size_t>(size), &p, chain);
    if (rc != 0) return rc;
    std::memcpy(p, old, static_cast<std::size_t>(old->tlen2));
    std::memset(static_cast<unsigned char*>(p) + old->tlen2, 0, static_cast<std::size_t>(size - old->tlen2));
    auto* b = static_cast<PredBlock*>(p);
    b->tlen = static_cast<std::int16_t>(size);
    *holder = b;
    return 0;
}

int exBindPredHosts(void** holder, const ExParamArea& area, const SourceTable* sources, Heap* heap,
                    HeapCmdList** chain) {
    if (holder == nullptr || *holder == nullptr) return 0;
    char mark[4];
    std::memcpy(mark, *holder, sizeof mark);
    if (std::memcmp(mark, EX_OIDREF_MARK, 4) == 0) return bindOidRef(static_cast<OidHostRef*>(*holder), area);
    if (std::memcmp(mark, PD_MARK, 4) != 0) return ERR_SQL_INTERNAL;

    Block k{};
    int rc = checkBlock(static_cast<PredBlock*>(*holder), &k);
    if (rc != 0 || k.nHosts == 0) return rc;
    Params params;
    if ((rc = checkParams(area, &params)) != 0) return rc;
    if (k.nHosts == 1) return bindSingle(holder, k, params, sources, heap, chain);
    int first = -1, end = -1;
    if ((rc = bindPass(k, params, sources, false, &first, &end)) != 0) return rc;
    if (end > k.dataRoom) {
        // The values are written anew from the first one's start; the copy
        // needs room up to the last one's end.
        PredBlock* b = k.b;
        if ((rc = exGrowPredBlock(&b, end - (b->tlen2 - PD_HDR_LEN - b->doff), heap, chain)) != 0) return rc;
        *holder = b;
        if ((rc = checkBlock(b, &k)) != 0) return rc;
    }
    if ((rc = bindPass(k, params, sources, true, &first, &end)) != 0) return rc;
    if (first >= 0) k.b->tlen2 = static_cast<std::int16_t>(PD_HDR_LEN + k.b->doff + end);
    return 0;
}
