// Sort execution: the engine sorts the input scan into a temporary table.
#include "sql/ex/exsort.h"

#include <cstring>

#include "sql/cg/cgsort.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exscan.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/exsort";
constexpr int kTableMode = 5;        // an internal temporary table
constexpr int kKeepDuplicates = 16;
constexpr int kDropDuplicates = 17;

int record(SCMD* st, int code, int line) { return svSetError(st, st->session, code, line, kSource, 0, 0, 0); }

}  // namespace

int exOpenSort(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExSort*>(node);
    auto* in = static_cast<ExScan*>(n->inScan);
    const int mode = n->fgDist == 1 ? kDropDuplicates : kKeepDuplicates;
    int rc = exOpenNode(st, in);
    if (rc != 0) {
        n->endSt = static_cast<std::int16_t>(rc);
        // Nothing was sorted: the input goes now with whatever table it
        // made, since no close of the sort reaches it.
        const int c = exCloseNode(st, in);
        if (rc < 100 && c >= 100) return c;
        return rc;
    }
    const int e = ciSort(st->session->rb, &n->tsId, static_cast<std::int32_t>(in->scanId), kTableMode, mode, n->nOrder,
                         n->ordProj, n->descMap, &n->tid);
    // The engine consumes the input's scan whatever the outcome: the input
    // must not close it again.
    in->scanId = 0;
    // Nor is the input closed later, so its buffer goes back now: the next
    // run must not find it still held.
    exReleaseScanBuffer(st, in);
    if (e >= 100) {
        n->tid = CiTableId{};
        return record(st, e, __LINE__);
    }
    static const CiTableId kNone{};
    const bool owned = in->exTyp == EX_RSET || in->exTyp == EX_SORT || n->fgOwnInput == 1;
    if (owned && std::memcmp(&in->tid, &kNone, sizeof kNone) != 0) {
        // Its rows now live in the sorted table; nobody closes the input.
        const int d = ciDropTable(st->session->rb, &in->tid);
        in->tid = CiTableId{};
        if (d >= 100) {
            const int dr = record(st, d, __LINE__);
            const int c = ciDropTable(st->session->rb, &n->tid);
            n->tid = CiTableId{};
            if (c >= 100) record(st, c, __LINE__);
            return dr;
        }
    }
    n->endSt = 0;
    rc = exOpenScan(st, n);
    if (rc != 0 && rc != ERR_NO_MORE_REC && n->scanId == 0) {
        // No scan reads the sorted table: it goes now, not at a close that
        // a failed open may never see.
        const int c = ciDropTable(st->session->rb, &n->tid);
        n->tid = CiTableId{};
        if (c >= 100) record(st, c, __LINE__);
        return rc;
    }
    if (in->endSt != ERR_NO_MORE_REC && rc == 0) n->endSt = in->endSt;
    return rc;
}

int exCloseSort(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExSort*>(node);
    const int rc = exCloseScan(st, node);
    // An answer table the sort never got to read goes with the tree.
    auto* in = static_cast<ExScan*>(n->inScan);
    static const CiTableId kNone{};
    if (rc == 0 && n->fgOwnInput == 1 && in != nullptr && std::memcmp(&in->tid, &kNone, sizeof kNone) != 0) {
        const int d = ciDropTable(st->session->rb, &in->tid);
        in->tid = CiTableId{};
        if (d >= 100) return record(st, d, __LINE__);
    }
    return rc;
}

void exInstallSorts() {
    exSetHandlers(EX_SORT, ExHandlers{exOpenSort, exFetchScan, exCloseSort, nullptr});
    cgInstallSorts();
}
