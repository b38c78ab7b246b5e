// Result sets, temporary tables and INSERT ... SELECT at run time.
#include "sql/ex/exrset.h"

#include <cstring>
#include <vector>

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgsubq.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exrpool.h"
#include "sql/ex/exscan.h"
#include "sql/ex/exsubq.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exdml.h"
#include "sql/ex/rbufput.h"
#include "sql/ex/srcpool.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarow.h"
#include "sql/cg/cgtab.h"
#include "sql/sv/svci.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "sql/qt/qtnode.h"

namespace {

constexpr const char* kSource = "sql/ex/exrset";

int record(SCMD* st, int code, int line, int v1 = 0) { return svSetError(st, st->session, code, line, kSource, v1, 0, 0); }

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// Rounds up to an even number: 5 gives 6, and 6 stays 6.
int even(int n) { return (n + 1) & ~1; }

// Tests and inserts the rows of one filled buffer (directories of lengths).
int insertBatch(SCMD* st, ExScan* n, RowBuffer* b, const std::uint8_t* cols, OID* last, std::uint32_t* rows) {
    const int nCol = b->nCols;
    const unsigned char* cnstr = static_cast<const unsigned char*>(n->cnstr);
    std::int32_t cnstrLen = 0;
    // The constraint block starts with its own 4-byte length, which is taken off here so that the
    // check receives the body and the length separately.
    if (cnstr != nullptr) {
        std::memcpy(&cnstrLen, cnstr, 4);
        cnstr += 4;
    }
    int at = 0;
    std::vector<std::uint16_t> dir(static_cast<std::size_t>(nCol > 0 ? nCol : 1));
    for (int r = 0; r < b->count; ++r) {
        at = even(at);
        unsigned char* row = b->data + at;
        int len = 0;
        for (int c = 0; c < nCol; ++c) {
            // The low 12 bits of an entry are the byte length. The bits above them stay in dir,
            // because both the constraint check and the insert receive the full entry.
            dir[static_cast<std::size_t>(c)] = leGet16(row + 2 * c);
            len += dir[static_cast<std::size_t>(c)] & 0x0FFF;
        }
        unsigned char* values = row + 2 * nCol;
        if (cnstr != nullptr) {
            const int rc = exCheckRowConstraints(st, cnstr, cnstrLen, dir.data(), values, cols, nCol);
            if (rc != 0) return record(st, rc, __LINE__, r);
        }
        OID out{};
        int rc = ciInsertRow(st->session->rb, &n->tid, last, nullptr, dir.data(), nullptr, values, len, 1, nCol,
                             const_cast<std::uint8_t*>(cols), &out);
        if (rc == ERR_REC_TOO_LONG) rc = ERR_RECORD_TOO_BIG;
        // Codes below 100 do not stop the copy: such a row is still counted. The number recorded
        // with an error is the row's index within this batch, not within the whole input.
        if (rc >= 100) return record(st, rc, __LINE__, r);
        *last = out;
        ++*rows;
        at += 2 * nCol + len;
    }
    return 0;
}

int fetchSubq(SCMD* st, ex_t* node) { return exFetchSubq(st, node); }

}  // namespace

// Once the input is open, every failure is held in loop instead of returned, so that control
// reaches the exCloseNode below. Only a failed open of the input returns at once. The row buffer
// stays on the node either way and is given back by the node's own close.
int exOpenResultSet(SCMD* st, ExScan* n, int create, std::uint32_t* rows, const ColMap* colMap) {
    n->endSt = 0;
    int rc = exOpenNode(st, n->exKid);
    if (rc >= 100) return rc;
    SourceTable* t = sourcesOf(st);
    int loop = 0;
    if (t == nullptr || n->src < 1 || n->src > t->count) loop = record(st, ERR_SQL_INTERNAL, __LINE__, n->src);
    if (loop == 0 && n->rowBuf == nullptr) {
        RowBuffer* b = nullptr;
        loop = exTakeRowBuffer(st, &b);
        if (loop != 0) loop = record(st, loop, __LINE__);
        else n->rowBuf = b;
    }
    // An expression list, when present, decides the column count; otherwise the plain projection
    // does. Without a colMap the target columns are numbered in order, so three columns give 1, 2,
    // 3.
    const int nCol = n->nPrjFld > 0 ? n->nPrjFld : n->nProj;
    std::vector<std::uint8_t> cols(static_cast<std::size_t>(nCol > 0 ? nCol : 1));
    for (int i = 0; i < nCol; ++i)
        cols[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(colMap != nullptr ? colMap[i].column : i + 1);
    if (loop == 0 && create != 0) {
        OID ts{};
        loop = scaGetTablespaceId(st->session, "SYSTABLESPACE", &ts);
        if (loop != 0) loop = record(st, loop, __LINE__);
        // An internal temporary table (kind 5), fill factor 100.
        if (loop == 0) {
            const int e = ciCreateTable(st->session->rb, &ts, nCol, 0, 0, 5, 100, &n->tid, nullptr);
            if (e >= 100) loop = record(st, e, __LINE__);
        }
    }
    if (loop == 0) {
        t->entry[n->src] = n->rowBuf;
        n->fillSt = 0;
        OID last{};
        std::int16_t end = 0;
        // The end is tested only after the batch has been inserted, since exFillRows can report it
        // together with a last, partly filled buffer. An empty input leaves at the count test with
        // nothing inserted and loop still 0.
        while (end != ERR_NO_MORE_REC && end != ERR_REC_BUF_OVFL) {
            RowBuffer* b = n->rowBuf;
            exResetWriteBuffer(b);
            loop = exFillRows(st, b, 0, &end, &n->fillSt, nCol, n->prjFld != nullptr ? nullptr : n->proj, n->prjFld,
                              n->exKid, colMap);
            if (loop != 0 || b->count == 0) break;
            loop = insertBatch(st, n, b, cols.data(), &last, rows);
            if (loop != 0) break;
        }
    }
    rc = exCloseNode(st, n->exKid);
    if (rc < 100 && loop < 100) {
        if (create != 0) {
            // The rows are read back as a table scan of all columns.
            n->exTyp = EX_RSET;
            return exOpenScan(st, n);
        }
        return loop;
    }
    // At least one of the two codes is 100 or more here, and the larger one is returned: a clean
    // copy (0) with a failing close (250) gives 250.
    return loop > rc ? loop : rc;
}

// The open does the statement's whole work: it makes the table if needed, copies the rows, frees
// the buffer and closes the bracket.
int exOpenInto(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExInto*>(node);
    // One bracket around the whole copy: a failure undoes the statement's rows.
    ExStmtBracket bracket(st);
    n->fgOpen = 1;
    n->nIntoRows = 0;
    int rc = 0;
    static const CiTableId kNone{};
    // The table is made once; a later run of the same tree inserts into it.
    const bool creating = n->ctabNode != nullptr && std::memcmp(&n->tmpNode->tid, &kNone, sizeof kNone) == 0;
    if (creating) {
        // Opening the CREATE TABLE node makes the table. Its id is then looked up by owner and
        // name and stored in the EX_TEMP, where the inserts take it from.
        rc = exOpenNode(st, n->ctabNode);
        if (rc < 100) {
            const auto* ctab = reinterpret_cast<const TableNode*>(n->ctabNode);
            TableDesc* td = nullptr;
            rc = tdcGet(st->session, ctab->owner, ctab->tbName, &td);
            if (rc != 0 || td == nullptr) rc = record(st, rc != 0 ? rc : ERR_SQL_INTERNAL, __LINE__);
            else std::memcpy(&n->tmpNode->tid, td->tbRow + SCA_TBR_OID, sizeof n->tmpNode->tid);
        }
    }
    if (rc < 100) rc = exOpenResultSet(st, n->tmpNode, 0, &n->nIntoRows, n->colMap);
    // The buffer goes back whether or not the copy worked, and before the bracket is closed. The
    // close's code counts only if nothing failed earlier.
    const int closed = exCloseInto(st, node);
    if (rc == 0) rc = closed;

    rc = bracket.close(rc);
    if (rc >= 100) {
        n->nIntoRows = 0;
        // A table that went with the failed statement's work is made again
        // by the next run; one that stays is filled by it.
        if (creating) {
            const auto* ctab = reinterpret_cast<const TableNode*>(n->ctabNode);
            TableDesc* td = nullptr;
            // A failing lookup is taken as "no such table" and does not replace rc, which keeps
            // the statement's own error. The cleared id is what makes the next run create the
            // table again.
            if (tdcGet(st->session, ctab->owner, ctab->tbName, &td) == 0 && td != nullptr)
                std::memcpy(&n->tmpNode->tid, td->tbRow + SCA_TBR_OID, sizeof n->tmpNode->tid);
            else
                n->tmpNode->tid = CiTableId{};
        }
    }
    return rc;
}

int exCloseInto(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExInto*>(node);
    // A second call finds fgOpen at 0 and does nothing.
    if (n->fgOpen != 1) return 0;
    // The EX_TEMP's own buffer; its input was closed by the copy.
    ExScan* tmp = n->tmpNode;
    if (tmp->rowBuf != nullptr) {
        SourceTable* t = sourcesOf(st);
        // The slot is emptied only if it still points to this buffer, so that it keeps no pointer
        // to a freed one and another node's entry is left alone.
        if (t != nullptr && tmp->src >= 1 && tmp->src <= t->count && t->entry[tmp->src] == tmp->rowBuf) t->entry[tmp->src] = nullptr;
        exFreeRowBuffer(t, tmp->rowBuf);
        tmp->rowBuf = nullptr;
    }
    n->fgOpen = 0;
    return 0;
}

// Gives -1 for a null root or one that is not an EX_INTO, which tells "no insert" from an insert
// of 0 rows.
std::int32_t exIntoRowCount(const ex_t* root) {
    return root != nullptr && root->exTyp == EX_INTO ? static_cast<std::int32_t>(static_cast<const ExInto*>(root)->nIntoRows) : -1;
}

namespace {

void intoTarget(const ex_t* node, ExTargetDesc* out) {
    const auto* n = static_cast<const ExInto*>(node);
    out->nSources = n->nSource;
    out->nCols = n->nTarget;
    out->types = n->targetTypes;
}

void generateInto(SCMD* st, qn_t* root, ex_t** out) { cgInto(st, static_cast<qnInto*>(root), out); }

int openResultSet(SCMD* st, ex_t* node) {
    std::uint32_t rows = 0;
    return exOpenResultSet(st, static_cast<ExScan*>(node), 1, &rows, nullptr);
}

}  // namespace

void cgInstallSubqueryGenerators() {
    cgSetQueryGenerator(CG_GEN_FACTORS, cgFactors);
    cgSetDmlGenerator(q_INTO, generateInto);
}

void exInstallSubqueryEntries() {
    cgInstallSubqueryGenerators();
    exSetHandlers(EX_RPOOL, ExHandlers{exRpoolOpen, exRpoolFetch, exRpoolClose, nullptr});
    exSetHandlers(EX_SUBQ, ExHandlers{nullptr, fetchSubq, exCloseSubq, nullptr});
    // After its open an EX_RSET is an ordinary scan of its temporary table, so it shares the
    // scan's fetch and close; that close also drops the table.
    exSetHandlers(EX_RSET, ExHandlers{openResultSet, exFetchScan, exCloseScan, nullptr});
    // EX_INTO delivers no rows and exOpenInto calls exCloseInto itself, hence no fetch or close
    // handler.
    exSetHandlers(EX_INTO, ExHandlers{exOpenInto, nullptr, nullptr, intoTarget});
}
