// The three passes of the predicate compiler. Both walks use a fixed stack
// of pending nodes instead of recursion, so a deep tree is refused with a
// code instead of exhausting the machine stack; the size pass makes the one
// allocation exact, and the generator checks every write against the block
// all the same, because its tree may differ from the one that was sized.
#include "ut/src/utpdcomp.h"

#include <cstring>

#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Marker node of the generator: emits the end of a function-call bracket.
constexpr std::int16_t PD_GEN_UDFE = 0x7FF0;

// The source field is unsigned; read as a signed 16-bit number, 0xFFFF becomes -1. A negative
// source means the row under evaluation.
inline std::int16_t scSource(const qnSc* n) { return static_cast<std::int16_t>(n->source); }

// Last in, first out: the node pushed last is visited next, so callers push operands in the
// reverse of the wanted order. A full stack makes push return false, and the walks then give up
// with ERR_EXPR_TOO_LONG.
struct NodeStack {
    qn_t* item[PD_STACK];
    int n = 0;
    bool push(qn_t* p) {
        if (n >= PD_STACK) return false;
        item[n++] = p;
        return true;
    }
};

// The child of a one-operand node (q_CURRENT keeps its table elsewhere).
qn_t* unaryChild(qn_t* n) {
    if (n->nTyp == q_CURRENT) return static_cast<qnCurrent*>(n)->below;
    return static_cast<qnUnary*>(n)->operand;
}

// Shared by both walks so that they visit the same operands. The order matters only to the
// generator; the size pass just adds up.
bool pushBinary(NodeStack& st, qnOp* op, bool genOrder) {
    const int k = op->nTyp;
    const bool rightOnly = k >= q_MINOP && k <= q_SUM;
    // For kinds from q_MINOP to q_SUM the left operand is skipped in both passes, so it takes no
    // room and may be null.
    if (rightOnly) return st.push(op->right);
    if (!genOrder) return st.push(op->right) && st.push(op->left);
    // Operands come out left before right, except for ESCAPE, whose escape
    // character must be known before the LIKE below it runs.
    if (k == q_ESCAPE) return st.push(op->left) && st.push(op->right);
    return st.push(op->right) && st.push(op->left);
}

// A one-byte constant is read as unsigned and a two-byte one as signed: 0xFF gives 255, 0xFFFF
// gives -1. Other lengths than 1, 2 and 4 clear ok, and the size pass does not catch them, since
// it reserves four bytes for an integer of whatever length.
std::int32_t readConstInt(const qnConst* c, bool* ok) {
    *ok = true;
    switch (c->tl.len) {
    case 1:
        return c->value[0];
    case 2: {
        std::int16_t v;
        std::memcpy(&v, c->value, 2);
        return v;
    }
    case 4: {
        std::int32_t v;
        std::memcpy(&v, c->value, 4);
        return v;
    }
    default:
        *ok = false;
        return 0;
    }
}

// A four-byte float is widened here, because the data area stores floating-point constants as
// 8-byte doubles only.
bool readConstFlt(const qnConst* c, double* out) {
    if (c->tl.len == 4) {
        float f;
        std::memcpy(&f, c->value, 4);
        *out = f;
        return true;
    }
    if (c->tl.len == 8) {
        std::memcpy(out, c->value, 8);
        return true;
    }
    return false;
}

// The node belongs to the pool and lives until the pool is freed. The caller must keep n within
// the size of the value field, as no check is made here.
qnConst* newConst(Pool* pool, std::int16_t sdt, std::int16_t len, const void* bytes, int n) {
    void* p = nullptr;
    if (utPoolAlloc(pool, &p, sizeof(qnConst), 1) != 0) return nullptr;
    auto* c = static_cast<qnConst*>(p);
    c->nTyp = q_CONST;
    c->tl.type = sdt;
    c->tl.len = len;
    std::memcpy(c->value, bytes, n);
    return c;
}

qnConst* newIntConst(Pool* pool, std::int32_t v) { return newConst(pool, SDT_INT, 4, &v, 4); }

}  // namespace

// This mapping cannot fail: a type without a case becomes VK_BIN. Refusing types that cannot be
// stored is left to utPredValueSize and utPredAddConst.
std::uint16_t utPredSdtKind(int sdt) {
    switch (sdt) {
    case SDT_INT: case SDT_DATE: case SDT_TIME: case SDT_SERIAL: return VK_INT;
    case SDT_CHR: case SDT_VAR: return VK_CHAR;
    case SDT_FLT: return VK_FLT;
    case SDT_DEC: case SDT_TIMESTAMP: return VK_DEC;
    case SDT_TID: return VK_OID;
    case SDT_LCHR: case SDT_LBIN: case SDT_FILE: return VK_BLOB;
    case SDT_NULL: return VK_NULL;
    default: return VK_BIN;  // SDT_BIN, SDT_MON, SDT_DEFAULT
    }
}

// The result counts the value's slot plus two bytes for its directory entry. Text of length 5
// takes (5 + 5) & ~3 = 8 bytes, the u16 length included, so 10 in all. The slots must agree with
// those utPredAddConst writes, or the generator runs out of data area.
int utPredValueSize(int sdt, int length, std::int16_t* bytes) {
    if (length < 0) return ERR_PD_INVALID_CONST_TYPE;
    switch (sdt) {
    case SDT_INT: case SDT_DATE: case SDT_TIME: *bytes = 6; return 0;
    case SDT_BIN: case SDT_CHR: case SDT_VAR:
        if (length > PD_DATA_MAX) return ERR_DATA_TOO_LONG;
        *bytes = static_cast<std::int16_t>(((length + 5) & ~3) + 2);
        return 0;
    case SDT_FLT: case SDT_TID: *bytes = 10; return 0;
    case SDT_DEC: case SDT_TIMESTAMP: *bytes = 14; return 0;
    case SDT_LCHR: case SDT_LBIN: case SDT_FILE: *bytes = 26; return 0;
    default: return ERR_PD_INVALID_CONST_TYPE;
    }
}

// Walks the tree once and adds up what utPredGenOps will write. For an equality of column 1 and
// the integer 5 it finds three words, so prog 6, two directory entries, and data 2 + 6 = 8. The
// outputs are set only on success. A negative mode also changes the tree, see the q_SC case.
int utPredSize(qn_t* tree, int mode, std::int16_t* progBytes, std::int16_t* hostBytes,
               std::int16_t* dataBytes, std::int16_t* rtBytes, std::int16_t* dirEntries,
               int given) {
    if (given < 0 || given * 12 > PD_BLOCK_MAX) return ERR_EXPR_TOO_LONG;
    // The sums start with directory entry 0, two bytes. Descriptions given by the caller cost 12
    // bytes each but no entry here, because they fill entries of the key sections.
    std::int32_t prog = 0, host = 12 * given, data = 2, rt = 0, ent = 1;
    if (!tree) {
        *progBytes = 0;
        *hostBytes = static_cast<std::int16_t>(host);
        *dataBytes = *rtBytes = *dirEntries = 0;
        return 0;
    }
    int hids[PD_MAX_HOSTS];
    int nHids = 0;
    int pairs[PD_MAX_HOSTS];
    int nPairs = 0;
    // A run-time value has its directory entry in the data area but its bytes in the room behind
    // tlen2, hence the split. An integer parameter adds 2 to data, 4 to rt and 12 to host.
    auto runtime = [&](int sdt, int len) {
        std::int16_t vs = 0;
        int rc = utPredValueSize(sdt, len, &vs);
        if (rc) return rc;
        ent += 1;
        data += 2;
        rt += vs - 2;
        host += 12;
        return 0;
    };

    static thread_local NodeStack st;  // 8 KB: kept off the caller's frame
    // The stack is static per thread, and a call that returned early with a code leaves nodes on
    // it, so it must be emptied first. It also means that this function must not be entered again
    // from within its own loop.
    st.n = 0;
    st.push(tree);
    while (st.n > 0) {
        qn_t* n = st.item[--st.n];
        if (!n) return ERR_PD_INVALID_QTNODE;
        const int k = n->nTyp;
        int rc = 0;
        if (qtIsBinOp(k)) {
            prog += 2;
            if (!pushBinary(st, static_cast<qnOp*>(n), false)) return ERR_EXPR_TOO_LONG;
        } else if (qtIsUnOp(k)) {
            prog += 2;
            if (!st.push(unaryChild(n))) return ERR_EXPR_TOO_LONG;
        } else {
            prog += 2;
            switch (k) {
            case q_CSTAR:
                break;
            case q_CONST: {
                auto* c = static_cast<qnConst*>(n);
                std::int16_t vs = 0;
                rc = utPredValueSize(c->tl.type, c->tl.len, &vs);
                if (rc) return rc;
                ent += 1;
                data += vs;
                break;
            }
            case q_PARM: {
                auto* p = static_cast<qnParm*>(n);
                if (p->parmNo > 255) return ERR_PD_INVALID_HOST;
                bool seen = false;
                // A parameter used several times shares one description and one value, as
                // utPredHostRef finds it again. Only its first use adds space; the others cost
                // just their program word.
                for (int i = 0; i < nHids && !seen; ++i) seen = hids[i] == p->parmNo;
                if (!seen) {
                    if (nHids >= PD_MAX_HOSTS) return ERR_EXPR_TOO_LONG;
                    hids[nHids++] = p->parmNo;
                    if ((rc = runtime(p->tl.type, p->tl.len))) return rc;
                }
                break;
            }
            case q_SC: {
                auto* s = static_cast<qnSc*>(n);
                // With a negative mode each column is bound to the row under evaluation by
                // overwriting its source in the tree. The generator reads that field later and
                // then emits the one-word form counted here.
                if (mode < 0 || scSource(s) < 0) {
                    s->source = static_cast<std::uint16_t>(-1);
                } else if (mode == 0) {
                    // A reference to an outer source takes two words, source and column; the first
                    // was counted before the switch.
                    prog += 2;
                } else {
                    if (s->source > 255 || s->column > 255) return ERR_PD_INVALID_HOST;
                    // Source and column go into one number for the search: source 2, column 5
                    // gives 0x0205. The check above keeps both within a byte, so different pairs
                    // cannot collide.
                    const int key = (s->source << 8) | s->column;
                    bool seen = false;
                    for (int i = 0; i < nPairs && !seen; ++i) seen = pairs[i] == key;
                    if (!seen) {
                        if (nPairs >= PD_MAX_HOSTS) return ERR_EXPR_TOO_LONG;
                        pairs[nPairs++] = key;
                        if ((rc = runtime(s->tl.type, s->tl.len))) return rc;
                    }
                }
                break;
            }
            case q_UDF: {
                auto* u = static_cast<qnUdf*>(n);
                if (u->argc < 0 || (u->argc > 0 && !u->args)) return ERR_PD_INVALID_QTNODE;
                // Must match genUdf item by item: the opening word is already counted, then come
                // the result kind, one kind per argument, the count, the name, the function number
                // and the closing word. The 22 bytes stand for a text of QT_NAME_LEN with its
                // entry, and the 10 for a 4-byte binary value, so a change of the name length must
                // be carried over to here.
                prog += 2;
                ent += 1;
                data += 6;
                for (int i = 0; i < u->argc; ++i) {
                    if (!st.push(u->args[i])) return ERR_EXPR_TOO_LONG;
                    prog += 2;
                    ent += 1;
                    data += 6;
                }
                prog += 6;
                ent += 3;
                data += 6 + 22 + 10;
                prog += 2;
                break;
            }
            default:
                return ERR_PD_INVALID_QTNODE;
            }
        }
        // Tested after each node, so an oversized tree stops early. The narrowing casts below rely
        // on these limits.
        if (prog > PD_BLOCK_MAX || host > PD_BLOCK_MAX || data > PD_BLOCK_MAX ||
            rt > PD_BLOCK_MAX || ent > PD_BLOCK_MAX / 2)
            return ERR_EXPR_TOO_LONG;
    }
    *progBytes = static_cast<std::int16_t>(prog);
    *hostBytes = static_cast<std::int16_t>(host);
    *dataBytes = static_cast<std::int16_t>(data);
    *rtBytes = static_cast<std::int16_t>(rt);
    *dirEntries = static_cast<std::int16_t>(ent);
    return 0;
}

// Lays out the block and copies in keys and given descriptions; the program and the constants
// follow in utPredGenOps. With a heap the block is allocated there, otherwise *block must point to
// a buffer of room bytes. The output parameters are set only once everything has succeeded.
int utPredAlloc(Heap* heap, HeapCmdList** command, const void* startKey, int startLen,
                const void* stopKey, int stopLen, const void* xStartKey, int xStartLen,
                const void* xStopKey, int xStopLen, int progBytes, int hostBytes, int dataBytes,
                int rtBytes, int dirEntries, PredBlock** block, int given,
                const PredHostDesc* givenDesc, std::int16_t* firstRt, std::int16_t* nextRt,
                int room) {
    const int lens[4] = {startLen, stopLen, xStartLen, xStopLen};
    for (int l : lens)
        if (l < 0 || l > PD_DATA_MAX) return ERR_KEY_TOO_LONG;
    if (progBytes < 0 || hostBytes < 0 || dataBytes < 0 || rtBytes < 0 || dirEntries < 0 ||
        given < 0 || given * 12 > hostBytes || (progBytes & 1) || hostBytes % 12)
        return ERR_EXPR_TOO_LONG;
    bool pad = false;
    // A lone entry 0 means a tree without constants or run-time values, such as a comparison of
    // two columns, and the data area is dropped. Otherwise an odd count is made even: three
    // entries become four, 8 bytes, so that the first value starts on a multiple of 4.
    if (dirEntries == 1) {
        dirEntries = 0;
        dataBytes = 0;
    } else if (dirEntries & 1) {
        dirEntries += 1;
        dataBytes += 2;
        pad = true;
    }
    if (dirEntries * 2 > dataBytes) return ERR_EXPR_TOO_LONG;
    int keyLen[4];
    int keys = 0;
    for (int i = 0; i < 4; ++i) {
        keyLen[i] = (lens[i] + 1) & ~1;
        keys += keyLen[i];
    }
    // The 38 is the 28-byte header, room to align the data area, and 7 for rounding up to a
    // multiple of 8. With 6 program and 8 data bytes, 52 & ~7 gives 48.
    const long size = (static_cast<long>(keys) + progBytes + hostBytes + dataBytes + rtBytes + 38) & ~7L;
    if (size > PD_BLOCK_MAX) return ERR_EXPR_TOO_LONG;

    PredBlock* b = nullptr;
    if (heap) {
        void* p = nullptr;
        int rc = utHeapAlloc(heap, HEAP_LVL_CMD, static_cast<std::size_t>(size), &p, command);
        if (rc) return rc;
        b = static_cast<PredBlock*>(p);
    } else {
        b = *block;
        if (!b || room < size) return ERR_EXPR_TOO_LONG;
    }
    // Later steps count on the zeros: the padding entry, the fill bytes behind texts, an absent
    // target type, and directory entries not yet written, which utPredAddConst recognizes by their
    // zero end.
    std::memset(b, 0, static_cast<std::size_t>(size));
    std::memcpy(b->mark, PD_MARK, 4);
    b->stoff = 0;
    b->spoff = static_cast<std::int16_t>(keyLen[0]);
    b->xstoff = static_cast<std::int16_t>(b->spoff + keyLen[1]);
    b->xspoff = static_cast<std::int16_t>(b->xstoff + keyLen[2]);
    b->ooff = static_cast<std::int16_t>(b->xspoff + keyLen[3]);
    b->hoff = static_cast<std::int16_t>(b->ooff + progBytes);
    // The data area starts on a multiple of 4, while hoff is only even. With hoff 6 and no hosts
    // doff is 8. tlen2 leaves out the run-time bytes, which lie between it and tlen.
    b->doff = static_cast<std::int16_t>((b->hoff + hostBytes + 3) & ~3);
    b->tlen2 = static_cast<std::int16_t>(b->doff + dataBytes + PD_HDR_LEN);
    b->tlen = static_cast<std::int16_t>(size);

    unsigned char* base = pdBase(b);
    const void* src[4] = {startKey, stopKey, xStartKey, xStopKey};
    const int at[4] = {b->stoff, b->spoff, b->xstoff, b->xspoff};
    for (int i = 0; i < 4; ++i)
        if (lens[i] > 0 && src[i]) std::memcpy(base + at[i], src[i], static_cast<std::size_t>(lens[i]));

    // The caller does not know the section offsets yet, so the sign of off picks the section: zero
    // or more means the start key, negative the stop key at the absolute value. PDH_XKEY does the
    // same with the extra keys. With spoff 12, an off of -4 becomes 16.
    for (int i = 0; i < given; ++i) {
        PredHostDesc h = givenDesc[i];
        int off = h.off;
        if (h.kind == PDH_XKEY) off = off >= 0 ? off + b->xstoff : b->xspoff - off;
        else if (off < 0) off = b->spoff - off;
        h.off = static_cast<std::int16_t>(off);
        std::memcpy(base + b->hoff + 12 * i, &h, sizeof h);
    }
    // Entry 0 gives the directory's length and so also the start of value 1. The first run-time
    // entry comes after the constants: with one constant and one host, three entries are padded to
    // four, and 4 - 1 - 1 = 2.
    if (dirEntries > 0) pdPutU16(base + b->doff, static_cast<std::uint16_t>(dirEntries * 2));
    // The trailing pad entry is already zero.

    const int rt = dirEntries - (hostBytes / 12 - given) - (pad ? 1 : 0);
    *firstRt = *nextRt = static_cast<std::int16_t>(rt);
    *block = b;
    return 0;
}

// Appends constant valueNo behind the previous one, whose end is read from entry valueNo - 1, so
// constants must be added in the order 1, 2, 3. With doff 8 and a 4-byte directory, integer
// constant 1 occupies bytes 4 to 7, its entry holds end 8 with VK_INT, and off becomes 10.
int utPredAddConst(PredBlock* b, const qnConst* c, int valueNo, std::int16_t* off) {
    unsigned char* d = pdBase(b) + b->doff;
    const int dataLen = b->tlen2 - PD_HDR_LEN - b->doff;
    if (dataLen < 2) return ERR_EXPR_TOO_LONG;
    const int dirLen = pdGetU16(d) & TC_NUM_MASK;
    if (valueNo < 1 || 2 * valueNo + 2 > dirLen || dirLen > dataLen) return ERR_EXPR_TOO_LONG;
    const int start = pdGetU16(d + 2 * (valueNo - 1)) & TC_NUM_MASK;
    unsigned char val[12] = {};
    int need = 0;
    const unsigned char* bytes = val;
    std::uint16_t kind = 0;
    int textLen = 0;
    switch (c->tl.type) {
    case SDT_INT: case SDT_DATE: case SDT_TIME: {
        bool ok;
        std::int32_t v = readConstInt(c, &ok);
        if (!ok) return ERR_PD_INVALID_CONST_TYPE;
        std::memcpy(val, &v, 4);
        need = 4;
        kind = VK_INT;
        break;
    }
    case SDT_BIN: case SDT_CHR: case SDT_VAR:
        textLen = c->tl.len;
        if (textLen < 0) return ERR_PD_INVALID_CONST_TYPE;
        need = (textLen + 5) & ~3;
        kind = c->tl.type == SDT_BIN ? VK_BIN : VK_CHAR;
        bytes = c->value;
        break;
    case SDT_FLT: {
        double f;
        if (!readConstFlt(c, &f)) return ERR_PD_INVALID_CONST_TYPE;
        std::memcpy(val, &f, 8);
        need = 8;
        kind = VK_FLT;
        break;
    }
    case SDT_DEC: case SDT_TIMESTAMP:
        std::memcpy(val, c->value, 12);
        need = 12;
        kind = VK_DEC;
        break;
    case SDT_TID:
        std::memcpy(val, c->value, 8);
        need = 8;
        kind = VK_OID;
        break;
    default:
        return ERR_PD_INVALID_CONST_TYPE;
    }
    const int end = start + need;
    // The end shares its word with the kind in the top four bits, so it must be bounded before the
    // two are combined below.
    if (end >= PD_DATA_MAX) return ERR_DATA_TOO_LONG;
    // A start inside the directory means that the previous entry is still zero, thus a constant
    // was skipped. An end beyond the data area means the tree needs more than was sized.
    if (start < dirLen || end > dataLen) return ERR_EXPR_TOO_LONG;
    if (kind == VK_BIN || kind == VK_CHAR) {
        pdPutU16(d + start, static_cast<std::uint16_t>(textLen));
        std::memcpy(d + start + 2, bytes, static_cast<std::size_t>(textLen));
    } else {
        std::memcpy(d + start, val, static_cast<std::size_t>(need));
    }
    pdPutU16(d + 2 * valueNo, static_cast<std::uint16_t>(end | kind));
    *off = static_cast<std::int16_t>(b->doff + 2 * valueNo);
    return 0;
}

// Finds or creates the description of a run-time value. Entry k of the directory belongs to
// description firstHost + (k - firstRt), so the two advance together. With firstHost 1 and firstRt
// 3, the first new value takes description 1 and entry 3, and *nextRt becomes 4. A source of -2
// selects a host parameter, otherwise it is an outer column.
int utPredHostRef(PredBlock* b, int source, int hidOrCol, std::int16_t* off, int firstHost,
                  std::int16_t firstRt, std::int16_t* nextRt) {
    unsigned char* base = pdBase(b);
    // The division drops the up to two alignment bytes that pdHostLen counts in with the section.
    const int nEntries = pdHostLen(b) / 12;
    for (int k = firstRt; k < *nextRt; ++k) {
        const int j = firstHost + (k - firstRt);
        if (j < 0 || j >= nEntries) return ERR_EXPR_TOO_LONG;
        PredHostDesc h;
        std::memcpy(&h, base + b->hoff + 12 * j, sizeof h);
        const bool match = source == -2 ? h.kind == PDH_PARM && h.hid == hidOrCol
                                        : h.kind == PDH_OUTER && h.source == source && h.column == hidOrCol;
        if (match) {
            *off = h.off;
            return 0;
        }
    }
    const int j = firstHost + (*nextRt - firstRt);
    const int dataLen = b->tlen2 - PD_HDR_LEN - b->doff;
    const int dirLen = dataLen >= 2 ? pdGetU16(base + b->doff) & TC_NUM_MASK : 0;
    // A tree sized for fewer hosts ends here, before a description is written past its section or
    // an entry past the directory.
    if (j < 0 || j >= nEntries || 2 * *nextRt + 2 > dirLen) return ERR_EXPR_TOO_LONG;
    if (hidOrCol < 0 || hidOrCol > 255 || (source != -2 && (source < 0 || source > 255)))
        return ERR_PD_INVALID_HOST;
    PredHostDesc h{};
    if (source == -2) {
        h.kind = PDH_PARM;
        h.hid = static_cast<std::uint8_t>(hidOrCol);
    } else {
        h.kind = PDH_OUTER;
        h.source = static_cast<std::uint8_t>(source);
        h.column = static_cast<std::uint8_t>(hidOrCol);
    }
    // Only the place of the entry is recorded. The entry itself stays zero until the binder writes
    // the value.
    h.off = static_cast<std::int16_t>(b->doff + 2 * *nextRt);
    std::memcpy(base + b->hoff + 12 * j, &h, sizeof h);
    *nextRt = static_cast<std::int16_t>(*nextRt + 1);
    *off = h.off;
    return 0;
}

namespace {

// The write position of one generator run. Each word passes through emit, which compares the
// position with the size of the program section.
struct Gen {
    PredBlock* b;
    int pos = 0;       // next word
    int words = 0;     // words the program section holds
    int constNo = 0;
    int emit(std::uint16_t w) {
        if (pos >= words) return ERR_EXPR_TOO_LONG;
        pdPutU16(pdBase(b) + b->ooff + 2 * pos, w);
        ++pos;
        return 0;
    }
    int emitOd(int off) {
        // An offset above 0x3FFF would spill into the two class bits and turn the word into
        // another kind of operand.
        if (off < 0 || off > PD_WORD_VALUE) return ERR_EXPR_TOO_LONG;
        return emit(static_cast<std::uint16_t>(PD_W_OD | off));
    }
    int constant(const qnConst* c) {
        std::int16_t off = 0;
        // The number is raised before the call because value 0 is the directory's own entry.
        // Constants are numbered in the order in which the program mentions them.
        int rc = utPredAddConst(b, c, ++constNo, &off);
        return rc ? rc : emitOd(off);
    }
};

// Frees the pool on each way out of utPredGenOps, the early error returns included.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

// Emits the opening word and the result kind at once and leaves the rest on the stack for the
// caller's loop. The constants made here are read only after this function has returned, so they
// come from the caller's pool, and the end marker is static for the same reason.
int genUdf(Gen& g, NodeStack& st, qnUdf* u, Pool* pool) {
    static const qn_t udfEnd{PD_GEN_UDFE};
    const QtFuncDesc* d = u->desc;
    // The size pass does not look at the descriptor, so a missing one or a differing argument
    // count is first refused here, before argSdt is indexed.
    if (!d || u->argc < 0 || d->argc != u->argc || (u->argc > 0 && (!u->args || !d->argSdt)))
        return ERR_PD_INVALID_QTNODE;
    int rc = g.emit(PD_W_OP | PDOP_UDFB);
    if (rc) return rc;
    qnConst* rk = newIntConst(pool, utPredSdtKind(d->resultSdt));
    if (!rk) return ERR_OUT_OF_MEM;
    if ((rc = g.constant(rk))) return rc;
    // Pushed in reverse, so that they come out: per argument its kind and its
    // program, then the count, the name, the function's number, the end.
    char name[QT_NAME_LEN];
    // The name is a fixed-length text padded with blanks, without a closing zero; longer names are
    // cut at QT_NAME_LEN.
    std::memset(name, ' ', sizeof name);
    if (u->name)
        for (int i = 0; i < QT_NAME_LEN && u->name[i]; ++i) name[i] = u->name[i];
    std::int32_t index = d->index;
    qnConst* cnt = newIntConst(pool, u->argc);
    qnConst* nm = newConst(pool, SDT_CHR, QT_NAME_LEN, name, QT_NAME_LEN);
    qnConst* fx = newConst(pool, SDT_BIN, 4, &index, 4);
    if (!cnt || !nm || !fx) return ERR_OUT_OF_MEM;
    if (!st.push(const_cast<qn_t*>(&udfEnd)) || !st.push(fx) || !st.push(nm) || !st.push(cnt))
        return ERR_EXPR_TOO_LONG;
    // Going from the last argument to the first, with the kind on top of its argument, makes the
    // loop pop kind 0, argument 0, kind 1, argument 1 and then the count.
    for (int i = u->argc - 1; i >= 0; --i) {
        const std::uint16_t kind = utPredSdtKind(d->argSdt[i]);
        qn_t* arg = u->args[i];
        if (!arg) return ERR_PD_INVALID_QTNODE;
        if (kind == VK_BLOB && arg->nTyp == q_PARM) return ERR_BLOB_HOST_IN_UDF;
        qnConst* ak = newIntConst(pool, kind);
        if (!ak) return ERR_OUT_OF_MEM;
        if (!st.push(arg) || !st.push(ak)) return ERR_EXPR_TOO_LONG;
    }
    return 0;
}

}  // namespace

// Writes the program in prefix order into a block prepared by utPredAlloc, with firstRt and
// *nextRt as set there. An equality of column 1 and the integer 5 becomes 0x000A, 0x8001, 0x400A:
// the operator, the column, and the entry at offset 10. On an error the block is left partly
// filled and must not be evaluated.
int utPredGenOps(qn_t* tree, PredBlock* b, int outerAsHost, int firstHost, std::int16_t firstRt,
                 std::int16_t* nextRt) {
    if (!tree) return 0;
    Gen g{b};
    g.words = (b->hoff - b->ooff) / 2;
    // Must outlive the loop, since the stack holds constants that genUdf took from this pool.
    PoolGuard work;
    static thread_local NodeStack st;
    st.n = 0;
    st.push(tree);
    while (st.n > 0) {
        qn_t* n = st.item[--st.n];
        if (!n) return ERR_PD_INVALID_QTNODE;
        const int k = n->nTyp;
        int rc = 0;
        if (qtIsBinOp(k)) {
            // The operator goes out before its operands are pushed, which gives the prefix order
            // without recursion.
            if ((rc = g.emit(static_cast<std::uint16_t>(PD_W_OP | utPredOpMap(k))))) return rc;
            if (!pushBinary(st, static_cast<qnOp*>(n), true)) return ERR_EXPR_TOO_LONG;
            continue;
        }
        if (qtIsUnOp(k)) {
            if ((rc = g.emit(static_cast<std::uint16_t>(PD_W_OP | utPredOpMap(k))))) return rc;
            if (!st.push(unaryChild(n))) return ERR_EXPR_TOO_LONG;
            continue;
        }
        switch (k) {
        case q_CSTAR:
            rc = g.emit(PD_W_OC);
            break;
        case q_CONST:
            rc = g.constant(static_cast<qnConst*>(n));
            break;
        case q_PARM: {
            std::int16_t off = 0;
            rc = utPredHostRef(b, -2, static_cast<qnParm*>(n)->parmNo, &off, firstHost, firstRt, nextRt);
            if (!rc) rc = g.emitOd(off);
            break;
        }
        case q_SC: {
            auto* s = static_cast<qnSc*>(n);
            // The column shares its word with the class bits, so only 14 bits are left for it. The
            // source gets the same test below, where it has a word of its own.
            if (s->column > PD_WORD_VALUE) return ERR_EXPR_TOO_LONG;
            if (scSource(s) < 0) {
                rc = g.emit(static_cast<std::uint16_t>(PD_W_OC | s->column));
            } else if (!outerAsHost) {
                if (s->source > PD_WORD_VALUE) return ERR_EXPR_TOO_LONG;
                rc = g.emit(static_cast<std::uint16_t>(PD_W_OS | s->source));
                if (!rc) rc = g.emit(static_cast<std::uint16_t>(PD_W_OS | s->column));
            } else {
                std::int16_t off = 0;
                // Repeated references to the same outer column get the same offset, so the binder
                // fills in the value once for the whole program.
                rc = utPredHostRef(b, s->source, s->column, &off, firstHost, firstRt, nextRt);
                if (!rc) rc = g.emitOd(off);
            }
            break;
        }
        case q_UDF:
            rc = genUdf(g, st, static_cast<qnUdf*>(n), &work.pool);
            break;
        // Reached when the marker pushed by genUdf comes up, after the arguments with their whole
        // subtrees and the call's constants.
        case PD_GEN_UDFE:
            rc = g.emit(PD_W_OP | PDOP_UDFE);
            break;
        default:
            return ERR_PD_INVALID_QTNODE;
        }
        if (rc) return rc;
    }
    return 0;
}

// Runs the three passes for a tree that reads a single row: mode -1 binds its columns to the
// current row, so the generator's outer flag of 0 fits. A null tree gives a 32-byte block with an
// empty program. When the last pass fails, *block is already set, so callers must go by the return
// code.
int utPredCompile(qn_t* tree, PredBlock** block, Heap* heap, HeapCmdList** command,
                  std::uint16_t targetKind, std::int16_t targetLen, std::uint8_t prec,
                  std::uint8_t scale, int room) {
    std::int16_t prog, host, data, rt, ent;
    int rc = utPredSize(tree, -1, &prog, &host, &data, &rt, &ent, 0);
    if (rc) return rc;
    std::int16_t first = 0, next = 0;
    rc = utPredAlloc(heap, command, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, prog, host, data, rt,
                     ent, block, 0, nullptr, &first, &next, room);
    if (rc) return rc;
    rc = utPredGenOps(tree, *block, 0, 0, first, &next);
    if (rc) return rc;
    // A length of 0 means no conversion is wanted and leaves tgcd at 0. Otherwise kind and length
    // share one word, with the length cut to the low 12 bits.
    if (targetLen != 0) {
        (*block)->tgcd = static_cast<std::uint16_t>(targetKind | (targetLen & TC_NUM_MASK));
        (*block)->tgpre = prec;
        (*block)->tgsca = scale;
    }
    return 0;
}
