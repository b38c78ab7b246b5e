// Merge join execution.
#include "sql/ex/exmj.h"

#include <cstring>
#include <span>

#include "sql/cg/cgjoin.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/excond.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exnj.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exscan.h"
#include "sql/ex/srcpool.h"
#include "ut/src/utcmp.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

// Merges two inputs that arrive sorted on their keys. openMerge opens both inputs and clears the
// group state; a fetchMerge call then moves the rows on until one pair, or for the outer kind one
// left row with NULLs, is ready. compareKeys decides which side moves, groupStep counts equal
// right rows and chooses how fetchRight reads next, and testFilter applies the residual condition.
// The state between calls lives in the ExMerge node, so the open must come before the first fetch.
constexpr const char* kSource = "sql/ex/exmj";
// How fetchRight reads: the following row, the row after a finished group, or the group again from
// its start. exFetchScanMode receives these values as they are, so they cannot be renumbered here
// alone.
constexpr int kNext = 0;
constexpr int kAfterGroup = 0x1000;
constexpr int kReplay = 0x2000;

int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) { return svSetError(st, st->session, code, line, kSource, v1, v2, 0); }

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// The cast requires the right input to be laid out as an ExScan.
RowBuffer* rightBuffer(const ExMerge* m) { return static_cast<const ExScan*>(m->right)->rowBuf; }

// Reduces an answer to exactly -1, 0 or 1: compareKeys and fetchMerge test for these values, and a
// raw -2 would read as EX_CMP_BOTH_NULL.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The int16 cast restores the sign: the stored word 0xFFFB must become -5, not 65531.
std::int32_t readInt(const unsigned char* p, int len) {
    return len == 2 ? static_cast<std::int16_t>(leGet16(p)) : static_cast<std::int32_t>(leGet32(p));
}

int toDouble(std::uint16_t tc, const unsigned char* p, double* out) {
    const int len = tcNum(tc);
    switch (tcKind(tc)) {
        case VK_FLT: {
            if (len == 4) {
                float f = 0;
                std::memcpy(&f, p, 4);
                *out = f;
            } else {
                std::memcpy(out, p, 8);
            }
            return 0;
        }
        case VK_INT: {
            if (len == 4 || len == 2) {
                *out = readInt(p, len);
            } else {
                std::int64_t v = 0;
                std::memcpy(&v, p, 8);
                *out = static_cast<double>(v);
            }
            return 0;
        }
        case VK_DEC: {
            PackedDecimal d{};
            if (utDecLoad(std::span<const std::uint8_t>(p, static_cast<std::size_t>(len)), &d) != 0) return ERR_SQL_INTERNAL;
            return utDecToDbl(&d, out) != 0 ? ERR_SQL_INTERNAL : 0;
        }
        default: return ERR_SQL_INTERNAL;
    }
}

bool numeric(std::uint16_t k) { return k == VK_INT || k == VK_DEC || k == VK_FLT; }

// The merge key of the current pair: 0 equal, 1 left greater, -1 smaller,
// or a NULL result; turned round for a descending column.
int compareKeys(SCMD* st, ExMerge* m, std::int16_t* result, int line) {
    const SourceTable* t = sourcesOf(st);
    *result = 0;
    // The first column that differs or holds a NULL decides. For (3, 7) against (3, 9) the first
    // column gives 0 and the second -1, so the pair answers -1.
    for (int i = 0; i < m->nMrg; ++i) {
        std::uint16_t lt = 0, rt = 0;
        const unsigned char* la = nullptr;
        const unsigned char* ra = nullptr;
        if (exGetColumn(t, m->mgLCols[2 * i], m->mgLCols[2 * i + 1], &lt, &la) != 0)
            return record(st, ERR_SQL_INTERNAL, line, m->mgLCols[2 * i], m->mgLCols[2 * i + 1]);
        if (exGetColumn(t, m->mgRCols[2 * i], m->mgRCols[2 * i + 1], &rt, &ra) != 0)
            return record(st, ERR_SQL_INTERNAL, line, m->mgRCols[2 * i], m->mgRCols[2 * i + 1]);
        // A null address marks a NULL value; with the type switched to VK_NULL, exCompareValues
        // answers without reading through the pointer.
        if (la == nullptr) lt = VK_NULL;
        if (ra == nullptr) rt = VK_NULL;
        if (exCompareValues(lt, rt, la, ra, result) != 0) return record(st, ERR_SQL_INTERNAL, line, tcKind(lt), tcKind(rt));
        if (*result != 0) {
            // Only the order answers turn round. The codes -2 to -4 name the side that is NULL,
            // which does not depend on the sort direction.
            if (m->mgDir[i] == EX_MJ_DESC && (*result == 1 || *result == -1)) *result = static_cast<std::int16_t>(-*result);
            return 0;
        }
    }
    return 0;
}

// Remembers the current right row as the possible start of a group, the place a replay goes back
// to. fetchMerge calls it after each mismatch step, before the keys are compared again.
void markRight(ExMerge* m) {
    const RowBuffer* b = rightBuffer(m);
    if (b == nullptr) return;
    m->dupPos = b->cursor + m->posBase;
    m->dupRow = b->current;
}

int openMerge(SCMD* st, ExMerge* m) {
    int rc = exOpenNode(st, m->left);
    if (rc != 0) return rc;
    rc = exOpenNode(st, m->right);
    if (rc != 0) return rc;
    if (m->filter != nullptr) {
        rc = exBindPredHosts(&m->filter, exParamsOf(st), sourcesOf(st), st->session->heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__);
    }
    // A node may be opened again for another outer row, so nothing of the last run's group may
    // remain: a leftover nDup would make fetchMerge skip the key comparison.
    m->fetchMode = kNext;
    m->dupPos = 0;
    m->nDup = 0;
    m->nRep = 0;
    m->posBase = 0;
    m->fgMatch = 0;
    const RowBuffer* b = rightBuffer(m);
    m->dupRow = b != nullptr ? b->data : nullptr;
    return 0;
}

int testFilter(SCMD* st, ExMerge* m, bool* pass) {
    *pass = true;
    if (m->filter == nullptr) return 0;
    std::int16_t flag = 0;
    const int rc = exTestCondition(m->filter, st, nullptr, 1, sourcesOf(st), nullptr, nullptr, &flag);
    if (rc != 0) return record(st, rc, __LINE__);
    *pass = flag != 0;
    return 0;
}

// One pair of equal keys: the group bookkeeping; last tells whether it was
// the last right row of the group for this left row.
void groupStep(SCMD* st, ExMerge* m, bool* last) {
    // nDup is 0 outside a group, negative while the first left row counts the right rows, and
    // positive once the count is known. With two left and three right rows of one key it runs -1,
    // -2, -3 and turns to 3; for the second left row nRep then falls 2, 1, 0.
    if (m->nDup <= 0) {
        m->nDup -= 1;
        *last = exRowsDiffer(st, m->nMrg, m->mgRCols) != 0;
    } else {
        m->nRep -= 1;
        *last = m->nRep == 0;
        // Refilled in case yet another left row carries this key.
        if (*last) m->nRep = m->nDup;
    }
    if (!*last) {
        m->fetchMode = kNext;
        return;
    }
    // When the next left row has another key the group is finished, and the right side goes on
    // with the row just past it, which may itself start the next group.
    if (exRowsDiffer(st, m->nMrg, m->mgLCols) != 0) {
        const RowBuffer* b = rightBuffer(m);
        m->dupPos = b->cursor + m->posBase + 1;
        m->dupRow = b->nextRow;
        m->nRep = 0;
        m->nDup = 0;
        m->fetchMode = kAfterGroup;
    } else {
        // Only the first left row leaves a negative count; later ones find the size already turned
        // positive.
        if (m->nDup < 0) {
            m->nDup = -m->nDup;
            m->nRep = m->nDup;
        }
        m->fetchMode = kReplay;
    }
}

int fetchRight(SCMD* st, ExMerge* m) {
    std::int32_t base = m->posBase;
    const int rc = exFetchScanMode(st, m->right, m->fetchMode, &m->dupPos, &m->dupRow, &base, m->nDup);
    m->posBase = static_cast<std::int16_t>(base);
    return rc;
}

// The merge of both kinds; outer gives EX_MOJ's NULL rows.
int fetchMerge(SCMD* st, ExMerge* m, bool outer) {
    auto nullRight = [&]() { return exNullRow(st, m->right, 0); };
    for (;;) {
        // The left side moves only outside a group or when a replay begins; in between, the same
        // left row stays while the group's right rows pass by.
        if (m->nDup == 0 || m->fetchMode == kReplay) {
            const int rc = exFetchNode(st, m->left);
            if (rc != 0) return rc;
        }
        int rc = fetchRight(st, m);
        // The right side is used up, but the left row just fetched must still appear.
        if (rc == ERR_NO_MORE_REC && outer) return nullRight();
        if (rc != 0) return rc;
        for (;;) {
            std::int16_t res = 0;
            // Inside a group the keys are known to be equal, so res stays 0.
            if (m->nDup == 0) {
                rc = compareKeys(st, m, &res, __LINE__);
                if (rc != 0) return rc;
            }
            if (res == 0) {
                bool last = false;
                // Runs before the filter because the group has to advance even when the pair is
                // rejected; the next round relies on the mode and counts set here.
                groupStep(st, m, &last);
                bool pass = true;
                rc = testFilter(st, m, &pass);
                if (rc != 0) return rc;
                if (!outer || m->filter == nullptr) {
                    if (pass) return 0;
                    break;
                }
                // fgMatch remembers across calls that the present left row had a passing pair.
                // Pass then fail gives no NULL row, fail then fail gives one; the last pair clears
                // it for the next left row.
                if (pass) {
                    m->fgMatch = last ? 0 : 1;
                    return 0;
                }
                if (!last) break;
                const bool matched = m->fgMatch != 0;
                m->fgMatch = 0;
                if (!matched) {
                    // The left row's last pair failed too: once with NULLs.
                    return nullRight();
                }
                break;
            }
            // This right row is too small or NULL, so it cannot match the current left row and is
            // passed over.
            if (res == 1 || res == EX_CMP_RIGHT_NULL) {
                rc = exFetchNode(st, m->right);
                if (rc == ERR_NO_MORE_REC && outer) return nullRight();
                if (rc != 0) return rc;
            } else if (res == -1 || res == EX_CMP_LEFT_NULL) {
                if (outer) {
                    // The left row has no partner.
                    m->nDup = 0;
                    return nullRight();
                }
                rc = exFetchNode(st, m->left);
                if (rc != 0) return rc;
            } else if (res == EX_CMP_BOTH_NULL) {
                if (outer) {
                    // Codes below 99, among them the end of rows (41), do not stop here, as the
                    // left row is still owed its NULL row.
                    rc = exFetchNode(st, m->right);
                    if (rc >= 99) return rc;
                    m->nDup = 0;
                    return nullRight();
                }
                // NULL keys do not pair even with each other, so both rows are dropped.
                rc = exFetchNode(st, m->left);
                if (rc == 0) rc = exFetchNode(st, m->right);
                if (rc != 0) return rc;
            } else {
                return record(st, ERR_SQL_INTERNAL, __LINE__, res);
            }
            markRight(m);
        }
    }
}

}  // namespace

int exCompareValues(std::uint16_t lt, std::uint16_t rt, const unsigned char* l, const unsigned char* r, std::int16_t* result) {
    const std::uint16_t lk = tcKind(lt), rk = tcKind(rt);
    // NULLs are settled first, so a side typed VK_NULL may come with a null pointer.
    if (lk == VK_NULL && rk == VK_NULL) return *result = EX_CMP_BOTH_NULL, 0;
    if (lk == VK_NULL) return *result = EX_CMP_LEFT_NULL, 0;
    if (rk == VK_NULL) return *result = EX_CMP_RIGHT_NULL, 0;
    const int ll = tcNum(lt), rl = tcNum(rt);
    if (lk == VK_INT && rk == VK_INT) {
        const std::int32_t a = readInt(l, ll), b = readInt(r, rl);
        *result = static_cast<std::int16_t>(a < b ? -1 : a > b ? 1 : 0);
        return 0;
    }
    // Two integers have returned above, so at least one side is a decimal. Comparing as decimals
    // avoids rounding through a double.
    if ((lk == VK_DEC || lk == VK_INT) && (rk == VK_DEC || rk == VK_INT)) {
        PackedDecimal a{}, b{};
        if (lk == VK_DEC && utDecLoad(std::span<const std::uint8_t>(l, static_cast<std::size_t>(ll)), &a) != 0) return ERR_SQL_INTERNAL;
        if (rk == VK_DEC && utDecLoad(std::span<const std::uint8_t>(r, static_cast<std::size_t>(rl)), &b) != 0) return ERR_SQL_INTERNAL;
        int c = 0;
        if (lk == VK_DEC && rk == VK_DEC) c = utDecCmp(&a, &b);
        else if (lk == VK_DEC) c = rl == 2 ? utDecCmpI16(&a, static_cast<std::int16_t>(readInt(r, 2))) : utDecCmpI32(&a, readInt(r, rl));
        else c = ll == 2 ? utI16CmpDec(static_cast<std::int16_t>(readInt(l, 2)), &b) : utI32CmpDec(readInt(l, ll), &b);
        *result = static_cast<std::int16_t>(sign(c));
        return 0;
    }
    // Reached only with a VK_FLT on at least one side.
    if (numeric(lk) && numeric(rk)) {
        double a = 0, b = 0;
        if (toDouble(lt, l, &a) != 0 || toDouble(rt, r, &b) != 0) return ERR_SQL_INTERNAL;
        *result = static_cast<std::int16_t>(a < b ? -1 : a > b ? 1 : 0);
        return 0;
    }
    // The kinds must be the same, and all three are ordered by the VK_CHAR rule; VK_CHAR against
    // VK_BIN is refused below.
    if (lk == rk && (lk == VK_CHAR || lk == VK_BIN || lk == VK_OID)) {
        *result = static_cast<std::int16_t>(sign(utCmpValue(VK_CHAR, static_cast<std::uint16_t>(ll), l, static_cast<std::uint16_t>(rl), r)));
        return 0;
    }
    return ERR_SQL_INTERNAL;
}

int exOpenMJ(SCMD* st, ex_t* node) { return openMerge(st, static_cast<ExMerge*>(node)); }
int exOpenMOJ(SCMD* st, ex_t* node) { return openMerge(st, static_cast<ExMerge*>(node)); }
int exFetchMJ(SCMD* st, ex_t* node) { return fetchMerge(st, static_cast<ExMerge*>(node), false); }
int exFetchMOJ(SCMD* st, ex_t* node) { return fetchMerge(st, static_cast<ExMerge*>(node), true); }

// Serves both kinds: they differ only in the fetch.
int exCloseMJ(SCMD* st, ex_t* node) {
    auto* m = static_cast<ExMerge*>(node);
    const int rc = exCloseNode(st, m->left);
    if (rc != 0) return rc;
    return exCloseNode(st, m->right);
}

// The target slot stays null because a join declares no target row.
void exInstallMergeJoins() {
    exSetHandlers(EX_MJ, ExHandlers{exOpenMJ, exFetchMJ, exCloseMJ, nullptr});
    exSetHandlers(EX_MOJ, ExHandlers{exOpenMOJ, exFetchMOJ, exCloseMJ, nullptr});
}
