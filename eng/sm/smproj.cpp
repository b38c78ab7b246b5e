// Projection of a stored record into a fetch buffer: chosen columns, the
// record's OID, and computed columns evaluated over the record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/engut/utpdeng.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

namespace {

constexpr int kLenMask = 0x0FFF;

struct Out {
    unsigned char* p;
    int left;
};

// Column c (1-based) of a record: its bytes, length and kind; a column the
// record does not have is NULL.
[[gnu::always_inline]] inline void column(const unsigned char* hdr, const unsigned char* base, int c, const unsigned char** src, int* len,
            std::uint16_t* kind) {
    const int hl = leGet16(hdr) & kLenMask;
    const int cols = hl >= 2 ? hl / 2 - 1 : 0;
    *src = nullptr;
    *len = 0;
    *kind = VK_NULL;
    if (c < 1 || c > cols) return;
    const std::uint16_t w = leGet16(hdr + 2 * c);
    if ((w & VK_MASK) == VK_NULL) return;
    const int s = leGet16(hdr + 2 * (c - 1)) & kLenMask;
    *kind = w & VK_MASK;
    *len = std::max(0, (w & kLenMask) - s);
    *src = base + s;
}

// Puts len bytes into an output slot of width bytes (width < 0: as long as
// the value); 21 when the slot does not fit in what is left.
[[gnu::always_inline]] inline int put(Out& o, const unsigned char* src, int len, int width) {
    const int slot = width < 0 ? len : width;
    if (slot > o.left) return ERR_REC_BUF_OVFL;
    const int n = std::min(len, slot);
    if (n > 0 && src != nullptr) std::memcpy(o.p, src, static_cast<std::size_t>(n));
    o.p += slot;
    o.left -= slot;
    return RTN_OK;
}

// The next computed column's block behind the projection list; 11823 when
// the block is missing or does not fit. The evaluator reads the block's data
// area in place, so a block that does not lie 8-aligned is copied to aligned
// storage first.
int nextBlock(db_act* act, const std::uint8_t* proj, int projLen, int* off, std::vector<std::uint64_t>* store,
              const PredBlock** out) {
    const int o = *off;
    if (o < 0 || o + PD_HDR_LEN > projLen) return ENG_ERR1(act, ERR_INV_EXPR, o);
    std::int16_t tlen = 0;
    std::memcpy(&tlen, proj + o + offsetof(PredBlock, tlen), sizeof tlen);
    if (std::memcmp(proj + o, PD_MARK, 4) != 0 || tlen < PD_HDR_LEN || o + tlen > projLen)
        return ENG_ERR1(act, ERR_INV_EXPR, o);
    if (reinterpret_cast<std::uintptr_t>(proj + o) % alignof(std::uint64_t) == 0) {
        *out = reinterpret_cast<const PredBlock*>(proj + o);
    } else {
        store->assign((static_cast<std::size_t>(tlen) + 7) / 8, 0);
        std::memcpy(store->data(), proj + o, static_cast<std::size_t>(tlen));
        *out = reinterpret_cast<const PredBlock*>(store->data());
    }
    *off = o + ((tlen + 3) & ~3);
    return RTN_OK;
}

}  // namespace

int smProject(db_act* act, const std::uint16_t* fixedDir, unsigned char* outDir, unsigned char** out, int* left,
              const std::uint8_t* proj, int projLen, int nOut, const unsigned char* hdr, const unsigned char* base,
              int flags, const OID& rec, const SmProjEnv* env) {
    if (out == nullptr || *out == nullptr || left == nullptr || hdr == nullptr || nOut < 0 ||
        (proj != nullptr && projLen < nOut))
        return ENG_ERRL(act, ERR_ENG_INTNL);
    Out o{*out, *left};
    const int hl = leGet16(hdr) & kLenMask;
    const int cols = hl >= 2 ? hl / 2 - 1 : 0;
    int rc = RTN_OK;
    if (proj == nullptr) {
        if (fixedDir != nullptr && !(flags & (SM_PROJ_FIXED2 | SM_PROJ_FIXED4))) {
            // The columns lie one behind the other: one piece, checked
            // against what is left but not counted.
            const int n = std::min(cols, nOut);
            const int end = n > 0 ? leGet16(hdr + 2 * n) & kLenMask : hl;
            rc = put(o, base + hl, std::max(0, end - hl), -1);
            if (rc == RTN_OK) o.left = *left;
        } else {
            // Column by column, so that a NULL column gives no bytes even
            // where its offsets claim some: the values then stay in step
            // with a directory of their lengths. With fixed widths the
            // columns the record lacks still take their slots.
            const int n = fixedDir != nullptr ? nOut : std::min(cols, nOut);
            for (int i = 1; i <= n && rc == RTN_OK; ++i) {
                const unsigned char* src = nullptr;
                int len = 0;
                std::uint16_t kind = VK_NULL;
                column(hdr, base, i, &src, &len, &kind);
                rc = put(o, src, len, fixedDir != nullptr ? fixedDir[i - 1] & kLenMask : -1);
            }
        }
    } else {
        std::vector<std::uint64_t> store;
        Pool own{};
        Pool* work = env != nullptr && env->work != nullptr ? env->work : &own;
        UtpdRowCtx* row = env != nullptr ? env->row : nullptr;
        const bool exprDirOnly = (flags & SM_PROJ_EXPRDIR) != 0;
        int progOff = (nOut + 3) & ~3;
        for (int i = 0; i < nOut && rc == RTN_OK; ++i) {
            const int width = fixedDir != nullptr ? fixedDir[i] & kLenMask : -1;
            const int c = proj[i];
            const unsigned char* src = nullptr;
            int len = 0;
            std::uint16_t kind = VK_NULL;
            unsigned char oidBytes[OID_SIZE];
            if (c == 0) {
                oidEncode(rec, oidBytes);
                src = oidBytes;
                len = OID_SIZE;
                kind = VK_BIN;
            } else if (c == 0xFF) {
                const PredBlock* prog = nullptr;
                rc = nextBlock(act, proj, projLen, &progOff, &store, &prog);
                if (rc != RTN_OK) break;
                std::int16_t vlen = 0;
                rc = utCvtNewValue(prog, work, act, row, 0, const_cast<unsigned char*>(base),
                                   const_cast<unsigned char*>(hdr), nullptr, &src, &kind, &vlen);
                if (rc == ERR_DATA_CVT_TRUNCATED) rc = RTN_OK;
                if (rc != RTN_OK) {
                    rc = ENG_ERR1(act, ERR_INV_EXPR, rc);
                    break;
                }
                const bool isNull = (kind & VK_MASK) == VK_NULL || vlen < 0 || src == nullptr;
                len = isNull ? 0 : std::min<int>(vlen, kLenMask);
                kind = isNull ? VK_NULL : (kind & VK_MASK);
                // A program without a target type computes a text of varying
                // length: the blanks that pad it to a declared length are no
                // part of the value, as in a reply row.
                if (kind == VK_CHAR && prog->tgcd == 0)
                    while (len > 0 && src[len - 1] == ' ') --len;
                if (outDir != nullptr && exprDirOnly)
                    lePut16(outDir + 2 * i, static_cast<std::uint16_t>(kind | (isNull ? 0 : len)));
            } else {
                column(hdr, base, c, &src, &len, &kind);
            }
            if (outDir != nullptr && !exprDirOnly) {
                const int shown = width < 0 ? len : std::min(len, width);
                lePut16(outDir + 2 * i, static_cast<std::uint16_t>(kind | (kind == VK_NULL ? 0 : shown)));
            }
            rc = put(o, src, len, width);
            // Only a program takes room from the work pool; its value is
            // copied out above, so the pool is emptied for the next one.
            if (c == 0xFF) utpdPoolReset(work);
        }
        if (work == &own) utPoolFree(own.head);
        else utpdPoolReset(work);
    }
    if (rc != RTN_OK) return rc;
    *out = o.p;
    *left = o.left;
    return RTN_OK;
}
