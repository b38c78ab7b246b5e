// The merge of a block's alternative key ranges, and equality predicates
// formed from the key values of a row.
#include <cstring>
#include <utility>

#include "ut/src/utcmp.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utpdkey.h"
#include "ut/src/utval.h"

namespace {

// Works on key images, in which a directory of 16-bit entries is followed by the value bytes. One
// path copies a block's four key sections, turns each alternative into a node of a sorted list,
// joins ranges that meet, and rebuilds the sections in new buffers before the block is
// overwritten. List nodes point into the copies, so copies and nodes share one pool that lives
// until the merge returns. The other path builds a whole block from a row: its leading values
// become identical start and stop prefixes, the others a small program with its data area.
inline std::uint16_t entryAt(const unsigned char* img, int i) { return pdGetU16(img + 2 * i); }

// Value i of an image of len bytes as a TypeCode (kind | length) and its
// bytes; false when the directory does not describe it within the image.
bool imageValue(const unsigned char* img, int len, int i, std::uint16_t* tc, const unsigned char** p) {
    if (len < 2) return false;
    const int dirLen = entryAt(img, 0) & TC_NUM_MASK;
    // Entry 0 holds the directory's byte length, so a directory of 8 bytes has entries 0 to 3 and
    // describes values 1 to 3.
    if (i < 1 || 2 * i + 2 > dirLen || dirLen > len) return false;
    // An entry stores only where its value ends. The start is the end of the value before, or the
    // end of the directory for value 1.
    const int start = i == 1 ? dirLen : entryAt(img, i - 1) & TC_NUM_MASK;
    const std::uint16_t e = entryAt(img, i);
    const int end = e & TC_NUM_MASK;
    if (start < dirLen || end < start || end > len) return false;
    *tc = static_cast<std::uint16_t>((e & VK_MASK) | (end - start));
    *p = img + start;
    return true;
}

// Only the lengths are taken from the two type codes; their kind bits are ignored. Callers must
// therefore have checked that both values are of the given kind.
int cmpEnds(std::uint16_t kind, std::uint16_t aTc, const unsigned char* a, std::uint16_t bTc,
            const unsigned char* b) {
    return utCmpValue(kind, aTc & TC_NUM_MASK, a, bTc & TC_NUM_MASK, b);
}

// A range may arrive with its ends reversed, such as [9 5]. Insertion and the joining pass both
// rely on low <= high, so this must run before a node enters the list.
void orderEnds(std::uint16_t kind, PredRange* r) {
    if (cmpEnds(kind, r->lowTc, r->low, r->highTc, r->high) > 0) {
        std::swap(r->lowTc, r->highTc);
        std::swap(r->low, r->high);
    }
}

// Inserts r (ends ordered) into the list sorted by low end, joining it with
// the first node it overlaps or touches.
void insertNode(std::uint16_t kind, PredRange* r, PredRange** head) {
    auto cmp = [&](std::uint16_t at, const unsigned char* a, std::uint16_t bt, const unsigned char* b) {
        return cmpEnds(kind, at, a, bt, b);
    };
    // Trails one node behind the walk, so that a range above all others can be appended; it stays
    // null for an empty list.
    PredRange* last = nullptr;
    for (PredRange* n = *head; n; last = n, n = n->next) {
        const int lowVsLow = cmp(r->lowTc, r->low, n->lowTc, n->low);
        // Earlier nodes were passed because r starts above their high ends, so r can go before n,
        // or lower n's low end, without reaching back into them.
        if (lowVsLow < 0) {
            const int highVsLow = cmp(r->highTc, r->high, n->lowTc, n->low);
            if (highVsLow < 0) {
                r->next = n;
                r->prev = n->prev;
                if (n->prev) n->prev->next = r;
                else *head = r;
                n->prev = r;
                return;
            }
            // r reaches n, so n is widened and r itself is never linked. Its memory stays with the
            // pool.
            n->lowTc = r->lowTc;
            n->low = r->low;
            if (highVsLow > 0 && cmp(r->highTc, r->high, n->highTc, n->high) > 0) {
                n->highTc = r->highTc;
                n->high = r->high;
            }
            return;
        }
        const int lowVsHigh = cmp(r->lowTc, r->low, n->highTc, n->high);
        // r starts inside n or exactly at its high end. Raising n's high end may make it reach the
        // next node, which is not looked at here: adding [3 5] to [1 3] [5 9] gives [1 5] [5 9],
        // and the pass in utPredMergeKeys joins those.
        if (lowVsLow == 0 || lowVsHigh <= 0) {
            if (cmp(r->highTc, r->high, n->highTc, n->high) > 0) {
                n->highTc = r->highTc;
                n->high = r->high;
            }
            return;
        }
    }
    r->prev = last;
    r->next = nullptr;
    if (last) last->next = r;
    else *head = r;
}

// Rewrites value c of a key image (copy `orig` of origLen bytes) into out
// (cap bytes); the other values keep their bytes and kinds. New length, or
// -1 when it does not fit.
int rebuildKey(const unsigned char* orig, int origLen, int c, std::uint16_t tc, const unsigned char* v,
               unsigned char* out, int cap) {
    const int dirLen = entryAt(orig, 0) & TC_NUM_MASK;
    if (dirLen > cap) return -1;
    // Brings over entry 0 and the number of entries; the end offsets of the values are rewritten
    // below, because a new value of another length shifts all that follow.
    std::memcpy(out, orig, static_cast<std::size_t>(dirLen));
    int pos = dirLen;
    for (int i = 1; i < dirLen / 2; ++i) {
        std::uint16_t t;
        const unsigned char* p;
        if (i == c) {
            t = tc;
            p = v;
        } else if (!imageValue(orig, origLen, i, &t, &p)) {
            return -1;
        }
        const int n = t & TC_NUM_MASK;
        // End offsets have only 12 bits beside the kind, so a position of 4096 would spill into
        // the kind bits.
        if (pos + n > cap || pos + n >= 4096) return -1;
        std::memcpy(out + pos, p, static_cast<std::size_t>(n));
        pos += n;
        pdPutU16(out + 2 * i, static_cast<std::uint16_t>((t & VK_MASK) | pos));
    }
    return pos;
}

// An extra key image of `count` entries from the ranges' low or high ends.
int buildExtra(PredRange* const* ranges, int count, bool lowEnds, std::uint16_t entry0Bits, unsigned char* out,
               int cap) {
    if (count * 2 > cap) return -1;
    std::memset(out, 0, static_cast<std::size_t>(cap));
    pdPutU16(out, static_cast<std::uint16_t>(count * 2 | entry0Bits));
    int pos = count * 2;
    // Range 0 is left out because it goes into the start and stop keys. Its slot is entry 0, so
    // `count` ranges need exactly `count` entries.
    for (int i = 1; i < count; ++i) {
        const std::uint16_t t = lowEnds ? ranges[i]->lowTc : ranges[i]->highTc;
        const unsigned char* p = lowEnds ? ranges[i]->low : ranges[i]->high;
        const int n = t & TC_NUM_MASK;
        if (pos + n > cap || pos + n >= 4096) return -1;
        std::memcpy(out + pos, p, static_cast<std::size_t>(n));
        pos += n;
        pdPutU16(out + 2 * i, static_cast<std::uint16_t>((t & VK_MASK) | pos));
    }
    return pos;
}

// Frees the copies and nodes on every return path, including the error returns in the middle of
// the merge.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

}  // namespace

// The node keeps pointers into xStart and xStop, not copies of the values, so both images must
// outlive the list. Both must also have PD_KEY_IMAGE * 4 readable bytes, since that is the only
// limit the directories are checked against.
int utPredInsertRange(std::uint16_t kind, const unsigned char* xStart, const unsigned char* xStop,
                      std::int16_t altNo, PredRange** head, Pool* pool) {
    // The copies are whole images: their directories bound them.
    const int lenA = PD_KEY_IMAGE * 4, lenB = PD_KEY_IMAGE * 4;
    std::uint16_t lt, ht;
    const unsigned char *lp, *hp;
    // An alternative that cannot be read, or whose ends are not of the column's kind, adds no node
    // and still returns 0. A comparison under one kind needs both ends to have it.
    if (!imageValue(xStart, lenA, altNo, &lt, &lp) || !imageValue(xStop, lenB, altNo, &ht, &hp)) return 0;
    if ((lt & VK_MASK) != kind || (ht & VK_MASK) != kind) return 0;
    void* mem = nullptr;
    if (utPoolAlloc(pool, &mem, sizeof(PredRange), 1) != 0) return ERR_OUT_OF_MEM;
    auto* r = static_cast<PredRange*>(mem);
    r->lowTc = lt;
    r->low = lp;
    r->highTc = ht;
    r->high = hp;
    orderEnds(kind, r);
    insertNode(kind, r, head);
    return 0;
}

int utPredMergeKeys(PredBlock* b) {
    unsigned char* base = pdBase(b);
    const int sLen = pdKeyLen(b->stoff, b->spoff);
    const int pLen = pdKeyLen(b->spoff, b->xstoff);
    const int xsLen = pdKeyLen(b->xstoff, b->xspoff);
    const int xpLen = pdKeyLen(b->xspoff, b->ooff);
    // A block from a row or a message: its sections must lie in order
    // inside it before any of them is read.
    if (b->stoff < 0 || b->spoff < b->stoff || b->xstoff < b->spoff || b->xspoff < b->xstoff ||
        b->ooff < b->xspoff || b->ooff > b->tlen - PD_HDR_LEN)
        return 0;
    // Without room for entry 0 in both extra sections there are no alternatives to merge. Blocks
    // from utFormKey end here, as their extra sections are empty.
    if (xsLen < 2 || xpLen < 2) return 0;
    // Images hold 12-bit offsets: a longer section is not a key.
    if (sLen > PD_KEY_IMAGE * 4 || pLen > PD_KEY_IMAGE * 4 || xsLen > PD_KEY_IMAGE * 4 || xpLen > PD_KEY_IMAGE * 4)
        return ERR_KEY_TOO_LONG;
    const std::uint16_t xs0 = entryAt(base + b->xstoff, 0);
    if (xs0 & PD_XKEY_MERGED) return 0;
    const bool reverse = (xs0 & PD_XKEY_REVERSE) != 0;

    PoolGuard work;
    // Each copy is followed by zero room, so a directory that claims more
    // than its section reads zeros instead of the next section.
    auto copy = [&](int off, int len, unsigned char** out) {
        void* p = nullptr;
        if (utPoolAlloc(&work.pool, &p, static_cast<std::size_t>(PD_KEY_IMAGE * 4), 1) != 0) return false;
        std::memcpy(p, base + off, static_cast<std::size_t>(len < PD_KEY_IMAGE * 4 ? len : PD_KEY_IMAGE * 4));
        *out = static_cast<unsigned char*>(p);
        return true;
    };
    unsigned char *sk = nullptr, *pk = nullptr, *xs = nullptr, *xp = nullptr;
    if (!copy(b->stoff, sLen, &sk) || !copy(b->spoff, pLen, &pk) || !copy(b->xstoff, xsLen, &xs) ||
        !copy(b->xspoff, xpLen, &xp))
        return ERR_OUT_OF_MEM;
    // The kind of the IN column is carried in the top bits of the extra stop key's entry 0, where
    // utPredMarkKeyKind puts it.
    const std::uint16_t kind = entryAt(xp, 0) & VK_MASK;
    // The alternatives belong to the first key column after the equality prefix, and values in an
    // image count from 1.
    const int c = b->necol + 1;
    PredRange* head = nullptr;

    std::uint16_t lt, ht;
    const unsigned char *lp, *hp;
    // Alternative 0 lives in the start and stop keys, not in the extra keys. It seeds the list, so
    // it can end up at any place in the sorted order.
    if (imageValue(sk, sLen, c, &lt, &lp) && imageValue(pk, pLen, c, &ht, &hp) && (lt & VK_MASK) == kind &&
        (ht & VK_MASK) == kind) {
        void* mem = nullptr;
        if (utPoolAlloc(&work.pool, &mem, sizeof(PredRange), 1) != 0) return ERR_OUT_OF_MEM;
        auto* r = static_cast<PredRange*>(mem);
        *r = PredRange{lt, lp, ht, hp, nullptr, nullptr};
        orderEnds(kind, r);
        head = r;
    }
    // Entry 0 stands in for alternative 0. For IN (7 1 3 2) the directory is 8 bytes, alts is 4,
    // and the loop adds alternatives 1 to 3.
    const int alts = (xs0 & TC_NUM_MASK) / 2;
    for (int i = 1; i < alts; ++i) {
        int rc = utPredInsertRange(kind, xs, xp, static_cast<std::int16_t>(i), &head, &work.pool);
        if (rc) return rc;
    }
    // Neighbours that overlap or touch become one range, so that no row is
    // delivered twice.
    int count = 0;
    for (PredRange* n = head; n; n = n->next) {
        // Repeats for the same n, since a raised high end may reach the following node as well.
        // With [1 5] [5 9], 5 against 5 compares equal and the result is [1 9].
        while (n->next && cmpEnds(kind, n->highTc, n->high, n->next->lowTc, n->next->low) >= 0) {
            PredRange* s = n->next;
            if (cmpEnds(kind, s->highTc, s->high, n->highTc, n->high) > 0) {
                n->highTc = s->highTc;
                n->high = s->high;
            }
            n->next = s->next;
            if (s->next) s->next->prev = n;
        }
        ++count;
    }

    // No alternative was usable: both extra keys shrink to a bare entry 0, and the start and stop
    // keys stay as they were.
    if (count == 0) {
        pdPutU16(base + b->xstoff, 2);
        pdPutU16(base + b->xspoff, 2);
        return 0;
    }
    PredRange** order = nullptr;
    {
        void* p = nullptr;
        if (utPoolAlloc(&work.pool, &p, sizeof(PredRange*) * static_cast<std::size_t>(count), 0) != 0)
            return ERR_OUT_OF_MEM;
        order = static_cast<PredRange**>(p);
    }
    int i = 0;
    for (PredRange* n = head; n; n = n->next) order[i++] = n;
    // The list is ascending, but this scan meets the highest range first. [1,1] [5,9] becomes
    // [9,5] [1,1], after which `low` means the start side and no longer the smaller value.
    if (reverse) {
        // Descending: each range's high end on the start side.
        for (int a = 0, z = count - 1; a < z; ++a, --z) std::swap(order[a], order[z]);
        for (int k = 0; k < count; ++k) {
            std::swap(order[k]->lowTc, order[k]->highTc);
            std::swap(order[k]->low, order[k]->high);
        }
    }
    // Build everything first; the block is written only when all of it fits.
    unsigned char *nsk = nullptr, *npk = nullptr, *nxs = nullptr, *nxp = nullptr;
    // A length of 0 copies nothing, so these are four zeroed output buffers of full size.
    if (!copy(b->stoff, 0, &nsk) || !copy(b->stoff, 0, &npk) || !copy(b->stoff, 0, &nxs) ||
        !copy(b->stoff, 0, &nxp))
        return ERR_OUT_OF_MEM;
    // Sections cannot grow, as the offsets in the block header stay unchanged, so each old section
    // length is the limit for its new image. A longer text moving into the first range can exceed
    // it.
    const int ls = rebuildKey(sk, sLen, c, order[0]->lowTc, order[0]->low, nsk, sLen);
    const int lp2 = rebuildKey(pk, pLen, c, order[0]->highTc, order[0]->high, npk, pLen);
    const int lxs = buildExtra(order, count, true, 0, nxs, xsLen);
    const int lxp = buildExtra(order, count, false, kind, nxp, xpLen);
    if (ls < 0 || lp2 < 0 || lxs < 0 || lxp < 0) return ERR_KEY_TOO_LONG;
    // Whole sections are copied, not just the new image lengths, so the zeros behind a shorter
    // image wipe out what is left of the old one.
    std::memcpy(base + b->stoff, nsk, static_cast<std::size_t>(sLen));
    std::memcpy(base + b->spoff, npk, static_cast<std::size_t>(pLen));
    std::memcpy(base + b->xstoff, nxs, static_cast<std::size_t>(xsLen));
    std::memcpy(base + b->xspoff, nxp, static_cast<std::size_t>(xpLen));
    return 0;
}

int utFormKey(void* buffer, std::int32_t* room, const std::uint16_t* dir, const unsigned char* base,
              const std::uint8_t* colNo, std::int16_t m, std::int16_t k, const std::uint8_t* keyBytes,
              std::int16_t n) {
    if (!buffer || !room || !dir || !base || m < 0 || k < 0 || k > m || k > n || n < 0 || m > 1000) return -1;
    const int dirLen = dir[0] & TC_NUM_MASK;
    // One entry for the directory length and one for each of the m values must be present before
    // any of them is used.
    if (dirLen < 2 * (m + 1)) return -1;
    auto vstart = [&](int i) { return i == 1 ? dirLen : dir[i - 1] & TC_NUM_MASK; };
    auto vend = [&](int i) { return dir[i] & TC_NUM_MASK; };
    for (int i = 1; i <= m; ++i)
        if (vend(i) < vstart(i)) return -1;
    int keySize = 0;
    if (k > 0) {
        // Room for entry 0, the n key columns and one closing marker. For n = 3 with values of 4
        // and 3 bytes this is 10 + 7 = 17, rounded up to 18 so that the stop key's 16-bit entries
        // start at an even offset.
        keySize = (n + 2) * 2;
        for (int i = 1; i <= k; ++i) keySize += vend(i) - vstart(i);
        keySize = (keySize + 1) & ~1;
        if (keySize > PD_KEY_IMAGE) return -1;
    }
    const int p = m - k;
    // Further values take their data-area forms, which is what the
    // evaluator's operand fetch reads.
    auto dataForm = [&](int i, int* bytes) {
        const int len = vend(i) - vstart(i);
        // Only kinds that have a data-area form are accepted; any other, VK_NULL included, makes
        // the whole call return -1.
        switch (dir[i] & VK_MASK) {
        case VK_INT: *bytes = 4; return len == 1 || len == 2 || len == 4;
        case VK_FLT: *bytes = 8; return len == 4 || len == 8;
        case VK_DEC: *bytes = 12; return len <= 12;
        case VK_OID: *bytes = 8; return len == 8;
        // A 2-byte length plus the text, rounded up to a multiple of 4: 3 bytes of text take 8.
        case VK_CHAR: case VK_BIN: *bytes = (len + 5) & ~3; return true;
        default: return false;
        }
    };
    // p - 1 AND words and three words per comparison make 4p - 1 words, or 8p - 2 bytes.
    const int prog = p > 0 ? 8 * p - 2 : 0;
    // p + 1 directory entries rounded up to an even count, so the values behind them start at a
    // multiple of 4 bytes.
    int entries = p > 0 ? (p + 2) & ~1 : 0;
    int data = entries * 2;
    for (int i = k + 1; i <= m; ++i) {
        int bytes = 0;
        if (!dataForm(i, &bytes)) return -1;
        data += bytes;
    }
    if (data >= 4096) return -1;
    const int ooff = 2 * keySize;
    const int hoff = ooff + prog;
    const int doff = (hoff + 3) & ~3;
    const int tlen = doff + PD_HDR_LEN + data;
    // The last check comes before the first write, so a refused call leaves the buffer and *room
    // untouched.
    if (*room < tlen || tlen > PD_BLOCK_MAX) return -1;

    auto* b = static_cast<PredBlock*>(buffer);
    // Later steps count on these zeros: stoff stays 0 for a start key at the base, and padding
    // behind short values needs no clearing.
    std::memset(b, 0, static_cast<std::size_t>(tlen));
    std::memcpy(b->mark, PD_MARK, 4);
    b->spoff = static_cast<std::int16_t>(keySize);
    // The extra key sections are empty, so three offsets coincide where the program begins.
    b->xstoff = b->xspoff = b->ooff = static_cast<std::int16_t>(ooff);
    b->hoff = static_cast<std::int16_t>(hoff);
    b->doff = static_cast<std::int16_t>(doff);
    b->tlen = b->tlen2 = static_cast<std::int16_t>(tlen);
    unsigned char* bb = pdBase(b);

    if (k > 0) {
        unsigned char* sk = bb;
        unsigned char* pk = bb + keySize;
        const int kd = (n + 2) * 2;
        pdPutU16(sk, static_cast<std::uint16_t>(kd));
        int pos = kd;
        for (int i = 1; i <= k; ++i) {
            const int len = vend(i) - vstart(i);
            std::memcpy(sk + pos, base + vstart(i), static_cast<std::size_t>(len));
            pos += len;
            pdPutU16(sk + 2 * i, static_cast<std::uint16_t>((dir[i] & VK_MASK) | pos));
        }
        // Start and stop keys share the prefix values byte for byte; just the marker entries set
        // below tell them apart.
        std::memcpy(pk, sk, static_cast<std::size_t>(keySize));
        // Columns behind the prefix get zero-length markers, so each entry repeats the same end
        // offset. An empty VK_BIN sorts low and an empty VK_NULL high, and a descending column
        // swaps them. With n = 3, k = 2 and column 3 descending, the start key ends in high low
        // and the stop key in low high.
        for (int col = k + 1; col <= n + 1; ++col) {
            const bool desc = col <= n && keyBytes && (keyBytes[col - 1] & 0x80);
            pdPutU16(sk + 2 * col, static_cast<std::uint16_t>(pos | (desc ? VK_NULL : VK_BIN)));
            pdPutU16(pk + 2 * col, static_cast<std::uint16_t>(pos | (desc ? VK_BIN : VK_NULL)));
        }
    }
    if (p > 0) {
        unsigned char* prog_ = bb + ooff;
        int w = 0;
        auto emit = [&](std::uint16_t v) { pdPutU16(prog_ + 2 * w++, v); };
        // Operators come before their operands: two comparisons give AND, EQ column value, EQ
        // column value.
        for (int i = 0; i < p - 1; ++i) emit(PD_W_OP | PDOP_AND);
        unsigned char* d = bb + doff;
        pdPutU16(d, static_cast<std::uint16_t>(entries * 2));
        int pos = entries * 2;
        for (int i = 1; i <= p; ++i) {
            const int v = k + i;
            emit(PD_W_OP | PDOP_EQ);
            emit(static_cast<std::uint16_t>(PD_W_OC | (colNo ? colNo[v - 1] : v)));
            // The operand is the offset, from the block's base, of the value's directory entry and
            // not of its bytes.
            emit(static_cast<std::uint16_t>(PD_W_OD | (doff + 2 * i)));
            const unsigned char* src = base + vstart(v);
            const int len = vend(v) - vstart(v);
            const std::uint16_t kind = dir[v] & VK_MASK;
            int bytes = 0;
            dataForm(v, &bytes);
            if (kind == VK_INT) {
                // A 1-byte integer is widened without sign, so 0xFF becomes 255, while a 2-byte
                // one keeps its sign.
                std::int32_t x = len == 1 ? src[0] : 0;
                if (len == 2) {
                    std::int16_t s;
                    std::memcpy(&s, src, 2);
                    x = s;
                } else if (len == 4) {
                    std::memcpy(&x, src, 4);
                }
                std::memcpy(d + pos, &x, 4);
            } else if (kind == VK_FLT) {
                double f;
                if (len == 4) {
                    float g;
                    std::memcpy(&g, src, 4);
                    f = g;
                } else {
                    std::memcpy(&f, src, 8);
                }
                std::memcpy(d + pos, &f, 8);
            } else if (kind == VK_CHAR || kind == VK_BIN) {
                // The true length is stored in front of the text, because the directory entry's
                // end offset includes the padding.
                pdPutU16(d + pos, static_cast<std::uint16_t>(len));
                std::memcpy(d + pos + 2, src, static_cast<std::size_t>(len));
            } else {
                std::memcpy(d + pos, src, static_cast<std::size_t>(len));
            }
            // Advances by the padded size that was counted into `data`, not by len, so the values
            // end exactly at the length reserved.
            pos += bytes;
            pdPutU16(d + 2 * i, static_cast<std::uint16_t>(kind | pos));
        }
    }
    *room = tlen;
    return 0;
}
