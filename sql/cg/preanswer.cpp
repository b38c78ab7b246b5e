// The answer tables of the catalog requests and the tree that reads one
// back sorted.
#include "sql/cg/preanswer.h"

#include <cstring>

#include "sql/cg/cgproj.h"
#include "sql/cg/cgsort.h"
#include "sql/cg/prestat.h"
#include "sql/dmp/dmpex.h"
#include "sql/sca/scarow.h"
#include "sql/sv/sverr.h"
#include "sql/svi/sviexec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

// Turns the result of a catalog request into a temporary table and a small executor tree that
// reads it back in order. The previous tree is released, a table is created and filled from
// PreAnswerRow values, and the tree is built over it, with a scan feeding a sort that feeds a
// projection. Once the tree stands, its sort node is marked as owner of the table, and
// preReleaseTree uses that mark to drop a table still present. Engine failures are recorded on the
// statement.
constexpr int kTableKind = 5;     // an internal temporary table
constexpr int kFillFactor = 100;
constexpr int kTreeSources = 3;   // the scan is source 1, the sort 2

int record(SCMD* st, int code, int line, const char* source, int v1 = 0) {
    return svSetError(st, st->session, code, line, source, v1, 0, 0);
}

}  // namespace

// A NULL takes a directory word but no value bytes, so dir counts the columns and data does not.
void PreAnswerRow::null() { dir.push_back(VK_NULL); }

void PreAnswerRow::int16(std::int16_t v) {
    dir.push_back(static_cast<std::uint16_t>(VK_INT | 2));
    unsigned char b[2];
    lePut16(b, static_cast<std::uint16_t>(v));
    data.insert(data.end(), b, b + 2);
}

void PreAnswerRow::int32(std::int32_t v) {
    dir.push_back(static_cast<std::uint16_t>(VK_INT | 4));
    unsigned char b[4];
    lePut32(b, static_cast<std::uint32_t>(v));
    data.insert(data.end(), b, b + 4);
}

void PreAnswerRow::chars(const std::string& text) {
    // The low 12 bits of the word carry the length, and the same mask bounds the bytes copied, so
    // directory and data agree: "abc" gives length 3 and three bytes.
    dir.push_back(static_cast<std::uint16_t>(VK_CHAR | (text.size() & 0x0FFF)));
    data.insert(data.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.size() & 0x0FFF));
}

// The order matters: nodes are closed while they exist, a table still owned is dropped through the
// id inside the scan node, and only then is the chain holding the nodes freed. A close code above
// 99 returns early with the tree left in place.
int preReleaseTree(SCMD* st, const char* source) {
    const auto& ex = sviExecEntries();
    if (st->rootNode != nullptr && ex.exCloseNode != nullptr) {
        const int rc = ex.exCloseNode(st, st->rootNode);
        if (rc > 99) return rc;
    }
    // An answer that was built but never run still owns its table.
    if (st->rootNode != nullptr && st->rootNode->exTyp == EX_PROJ) {
        ex_t* kid = static_cast<ExProj*>(st->rootNode)->exKid;
        // This matches the shape preBuildResultTree makes; without fgOwnInput the input table is
        // not this tree's to drop.
        if (kid != nullptr && kid->exTyp == EX_SORT && static_cast<ExSort*>(kid)->fgOwnInput == 1) {
            auto* in = static_cast<ExScan*>(static_cast<ExSort*>(kid)->inScan);
            if (in != nullptr) preDropAnswerTable(st, &in->tid, source);
        }
    }
    st->rootNode = nullptr;
    st->stmtText = nullptr;
    st->recompileFailed = 0;
    if (st->exhp != nullptr && utHeapFree(st->session->heap, HEAP_LVL_CMD, &st->exhp) != 0) {
        st->exhp = nullptr;
        return record(st, ERR_SQL_INTERNAL, __LINE__, source);
    }
    st->exhp = nullptr;
    return 0;
}

int preNewAnswerTable(SCMD* st, int nCol, OID* ts, CiTableId* table, const char* source) {
    *table = CiTableId{};
    int rc = scaGetTablespaceId(st->session, "SYSTABLESPACE", ts);
    if (rc != 0) return record(st, rc, __LINE__, source);
    rc = ciCreateTable(st->session->rb, ts, nCol, 0, 0, kTableKind, kFillFactor, table, nullptr);
    // Codes below 100 count as success here. On failure the id is zeroed, so a later
    // preDropAnswerTable with it does nothing.
    if (rc >= 100) {
        *table = CiTableId{};
        return record(st, rc, __LINE__, source);
    }
    return 0;
}

int preInsertAnswerRow(SCMD* st, const CiTableId* table, const PreAnswerRow& row, const char* source) {
    const int nCol = static_cast<int>(row.dir.size());
    std::vector<std::uint16_t> dir(row.dir);
    std::vector<unsigned char> data(row.data);
    std::vector<std::uint8_t> cols(static_cast<std::size_t>(nCol));
    for (int i = 0; i < nCol; ++i) cols[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    // A row of NULLs alone has no value bytes. The extra byte gives the call a real buffer, while
    // the length passed still comes from row.data and stays 0.
    if (data.empty()) data.push_back(0);
    OID last{}, out{};
    const int rc = ciInsertRow(st->session->rb, table, &last, nullptr, dir.data(), nullptr, data.data(),
                               static_cast<std::int32_t>(row.data.size()), 1, nCol, cols.data(), &out);
    if (rc >= 100) return record(st, rc, __LINE__, source);
    return 0;
}

void preDropAnswerTable(SCMD* st, CiTableId* table, const char* source) {
    static const CiTableId kNone{};
    if (std::memcmp(table, &kNone, sizeof kNone) == 0) return;
    // A failed drop is recorded but not returned, and the id is cleared either way, so a second
    // call does nothing.
    const int rc = ciDropTable(st->session->rb, table);
    if (rc >= 100) record(st, rc, __LINE__, source);
    *table = CiTableId{};
}

int preBuildResultTree(SCMD* st, const OID* tablespaceId, const CiTableId* resultTableId,
                       const ResultColumnDesc* descriptions, const std::uint8_t* sortColumns, int nColumns, int nSort) {
    constexpr const char* kSource = "sql/cg/prestat";
    try {
        const auto n = static_cast<std::size_t>(nColumns);
        // One block holds the node, its n fields and, behind them, the two bytes targetTypes
        // points to.
        auto* p = static_cast<ExProj*>(cgAlloc(st, sizeof(ExProj) + sizeof(ProjField) * n + 2, &st->exhp, kSource, __LINE__));
        p->exTyp = EX_PROJ;
        p->nFld = static_cast<std::int16_t>(nColumns);
        p->tbFld = reinterpret_cast<ProjField*>(p + 1);
        p->targetTypes = reinterpret_cast<std::uint16_t*>(p->tbFld + n);
        p->nSrc = kTreeSources;
        // Each entry is a source byte and a column byte, and there are two lists of n entries:
        // with 3 columns, bytes 0 to 5 serve the sort and 6 to 11 the scan.
        std::uint8_t* pairs = static_cast<std::uint8_t*>(cgAlloc(st, 4 * n, &st->exhp, kSource, __LINE__));
        for (int i = 0; i < nColumns; ++i) {
            const ResultColumnDesc& d = descriptions[i];
            ProjField& f = p->tbFld[i];
            f.kind = PF_COLUMN;
            f.sdt = d.sdt;
            f.length = d.length;
            f.nullability = d.nullable;
            f.rtSource = 2;
            f.rtColumn = static_cast<std::uint8_t>(i + 1);
            std::memset(f.name, ' ', PF_NAME_LEN);
            std::memcpy(f.name, d.name, strnlen(d.name, sizeof d.name));
            pairs[2 * i] = 1;
            pairs[2 * i + 1] = static_cast<std::uint8_t>(i + 1);
        }
        auto* s = static_cast<ExSort*>(cgAlloc(st, sizeof(ExSort) + static_cast<std::size_t>(nSort), &st->exhp, kSource, __LINE__));
        auto* in = static_cast<ExScan*>(cgAlloc(st, sizeof(ExScan), &st->exhp, kSource, __LINE__));
        s->exTyp = EX_SORT;
        s->nProj = static_cast<std::int16_t>(nColumns);
        s->proj = pairs;
        s->src = 2;
        s->scanTyp = EX_SCAN_TABLE;
        s->fetchTyp = EX_PREFETCH;
        s->order = EX_ORDER_ASC;
        s->tsId = *tablespaceId;
        s->nOrder = static_cast<std::int16_t>(nSort);
        s->ordProj = reinterpret_cast<std::uint8_t*>(s + 1);
        std::memcpy(s->ordProj, sortColumns, static_cast<std::size_t>(nSort));
        s->inScan = in;
        s->fgOwnInput = 1;
        // The input's pairs name the answer table's columns 1 to n.
        in->exTyp = EX_SCAN;
        in->nProj = static_cast<std::int16_t>(nColumns);
        in->proj = pairs + 2 * n;
        for (int i = 0; i < nColumns; ++i) {
            in->proj[2 * i] = 1;
            in->proj[2 * i + 1] = static_cast<std::uint8_t>(i + 1);
        }
        in->src = 1;
        in->scanTyp = EX_SCAN_TABLE;
        in->tid = *resultTableId;
        in->fetchTyp = EX_NOFETCH;
        in->order = EX_ORDER_ASC;
        p->exKid = s;
        st->rootNode = p;
    } catch (const SvRaise& r) {
        // Nodes built so far stay chained to exhp and go when it is freed. No root leads to the
        // table now, so dropping it is left to the caller.
        st->rootNode = nullptr;
        return r.code;
    }
    if (((st->session->traceOptions >> 8) & 3) != 0) dmpExTree(st->rootNode, 3);
    return 0;
}
