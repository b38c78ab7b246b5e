// Views: CREATE VIEW binds its query once to check it and settle its column
// names; every statement that names a view reads the view's stored tree
// back (its SYSVIEWDATA row and the long value holding the linear tree) and
// binds it afresh in the view's place.
#include <cstring>

#include "eng/blob/dbblob.h"
#include "sql/bi/bibind.h"
#include "sql/bi/biint.h"
#include "sql/lx/lxsess.h"
#include "sql/qt/qtlinear.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scasess.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// SYSVIEWDATA columns read.
constexpr int VD_STATUS = 3, VD_TREE = 5;
constexpr int kRowRoom = 4096;
constexpr int kReadByOid = 39;
// A stored tree larger than this is damaged.
constexpr std::int32_t kMaxTree = 16 * 1024 * 1024;

// Descends through DISTINCT, and into the first branch of a UNION, until it meets a node that
// carries the number of output columns. A DISTINCT over a projection of three items gives 3. The
// limit of 64 levels ends the walk on a tree that is too deep or loops back on itself.
int outputCount(BiBind* b, qn_t* q) {
    for (int depth = 0; q != nullptr && depth < 64; ++depth) {
        switch (q->nTyp) {
        case q_PROJECT: return static_cast<qnList*>(q)->count;
        case q_GROUP: return static_cast<qnGroup*>(q)->nproj;
        case q_SORT: return static_cast<qnSort*>(q)->nproj;
        case q_DISTINCT: q = static_cast<qnPair*>(q)->a; break;
        case q_UNION: {
            auto* u = static_cast<qnList*>(q);
            // A UNION without branches gives null, which ends the loop and fails below.
            q = u->count > 0 && u->items != nullptr ? u->items[0] : nullptr;
            break;
        }
        default: BI_FAIL(b, ERR_SQL_UNIMPLEMENT, q->nTyp);
        }
    }
    BI_FAIL(b, ERR_SQL_UNIMPLEMENT, 0);
}

bool isOidName(const char* name) {
    // The name is a fixed field of the tree, so a copy is folded and the column keeps the case it
    // was written in.
    char up[QT_NAME_LEN];
    std::memcpy(up, name, QT_NAME_LEN);
    utStrUpper(up, up, QT_NAME_LEN);
    return utStrCmpPad(up, "OID", QT_NAME_LEN) == 0;
}

// The long value whole into at; the read control block it takes is
// released whether the read succeeds or fails.
int readLong(RB* rb, const unsigned char* lv, unsigned char* at, std::int32_t len) {
    const SysCatRow& t = SystemCatalogTable[SCA_SYSVIEWDATA];
    const OID id = oidDecode(lv);
    std::int32_t control = 0;
    std::int32_t done = 0;
    int rc = 0;
    // One reply may bring only part of the value, so done serves as both the offset asked for and
    // the place in the buffer. With len 10000 and 4096 bytes received, the next request asks for
    // 5904 from offset 4096.
    while (done < len) {
        scaReqTable(rb, t);
        rb->oidRec = id;
        rb->iWord1 = 1;
        rb->iWord2 = done;
        rb->iWord3 = control;
        rb->pRec = at + done;
        rb->szRec = len - done;
        const int got = scaReqCall(rb, RQ_BLOB_GET);
        rb->pRec = nullptr;
        // Taken over before the result is tested, so that a read control block reported along with
        // an error is still closed below.
        if (rb->iWord3 > 0) control = rb->iWord3;
        if (got >= 100) {
            rc = got;
            break;
        }
        const std::int32_t n = rb->szUsed;
        // A reply without bytes would repeat the loop forever, and one larger than the request
        // would carry done past len.
        if (n <= 0 || n > len - done) {
            rc = ERR_INVALID_VIEW;
            break;
        }
        done += n;
    }
    if (control > 0) {
        scaReqTable(rb, t);
        rb->iWord1 = control;
        rb->iWord2 = BB_CLOSE_READ;
        const int end = scaReqCall(rb, RQ_BLOB_CLOSE);
        // A close error never hides a higher code from the read; after a good read it becomes the
        // result.
        if (end >= 100 && end > rc) rc = end;
    }
    return rc;
}

}  // namespace

void bindCreateView(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* cv = static_cast<qnInto*>(*slot);
    b->stmtKind = BI_STMT_CREATE_VIEW;
    b->starText = 1;
    bindNode(b, &cv->target, mode, scope);
    BindScope* out = nullptr;
    bindNode(b, &cv->query, mode, &out);
    *scope = out;
    if (out == nullptr || out->count <= 0) BI_FAIL(b, ERR_SQL_INTERNAL, q_CREVIEW);
    if (cv->ncol < 0 || (cv->ncol > 0 && cv->cols == nullptr)) BI_FAIL(b, ERR_SQL_INTERNAL, q_CREVIEW, cv->ncol);
    if (cv->ncol == 0) {
        cv->ncol = out->count;
        cv->cols = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(out->count)));
        for (int i = 0; i < out->count; ++i) {
            auto* c = biNew<qnCname>(b, q_CNAME);
            // An output without an alias gets a blank name. One such column passes the checks
            // below, but two compare equal and are refused as ambiguous.
            if (out->columns[i].alias != nullptr)
                std::memcpy(c->name, out->columns[i].alias, QT_NAME_LEN);
            else
                std::memset(c->name, ' ', QT_NAME_LEN);
            cv->cols[i] = c;
        }
    }
    for (int i = 0; i < cv->ncol; ++i) {
        const qn_t* c = cv->cols[i];
        if (c == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_CREVIEW, i);
        const char* name = static_cast<const qnCname*>(c)->name;
        if (c->nTyp == q_TID || isOidName(name)) BI_FAIL(b, ERR_OID_IN_CREATE_VIEW_OR_TAB, i);
        // Starting behind i compares each pair once. A null entry is skipped here and fails when
        // the outer loop reaches it.
        for (int j = i + 1; j < cv->ncol; ++j) {
            const qn_t* o = cv->cols[j];
            if (o != nullptr && utStrCmpPad(static_cast<const qnCname*>(o)->name, name, QT_NAME_LEN) == 0) {
                BI_ERROR(b, ERR_AMBIGUOUS_COLNAME, i, j);
                svFormatErrorText(b->stmt, ": %.*s", utFieldLen(name, QT_NAME_LEN), name);
                biRaise(b);
            }
        }
    }
    // Matters mainly for a written column list: two names over a query with three outputs are
    // refused.
    const int outputs = outputCount(b, cv->query);
    if (cv->ncol != outputs) BI_FAIL(b, ERR_INV_VIEW_COL_LIST, outputs, cv->ncol);
}

// Failures leave in two ways: catalog and status errors are raised, while read errors and a bad
// length or tree come back as a code with *tree null. A caller has to check the result as well.
int readViewTree(BiBind* b, const unsigned char viewRowId[8], qn_t** tree) {
    *tree = nullptr;
    SDCB* s = b->stmt->session;
    RB* rb = scaSessionRB(s);
    if (rb == nullptr) BI_FAIL(b, SCA_NO_SESSION);
    // The view-data table as the catalog describes it.
    TableDesc* vd = nullptr;
    const int found = tdcGetExact(s, SCA_SYSTEM_OWNER, "SYSVIEWDATA", &vd);
    if (found != 0 || vd == nullptr) {
        BI_ERROR(b, found != 0 ? found : ERR_INVALID_TABLE);
        biErrorTextColumn(b, SCA_SYSTEM_OWNER, nullptr, "SYSVIEWDATA");
        biRaise(b);
    }
    const SysCatRow& t = SystemCatalogTable[SCA_SYSVIEWDATA];
    // The fetched row is taken apart at fixed places below, so the catalog must agree on both
    // widths first.
    if (scaColumnLen(t, VD_TREE) != SCA_LONG_DESC_LEN || scaColumnLen(t, VD_STATUS) != 2) BI_FAIL(b, ERR_INV_NCOL);

    // VIEW_TREE then STATUS of the row, by its record identifier.
    auto* row = static_cast<unsigned char*>(biAlloc(b, kRowRoom));
    unsigned char dir[64] = {};
    // The order here sets the layout of the fetched row: the long value's descriptor at offset 0,
    // the status word right behind it. widths must follow the same order.
    std::uint8_t cols[2] = {VD_TREE, VD_STATUS};
    std::uint16_t widths[2] = {scaEngineWord(t, VD_TREE), scaEngineWord(t, VD_STATUS)};
    unsigned char oid[8];
    std::memcpy(oid, viewRowId, sizeof oid);
    scaReqTable(rb, t);
    rb->oidTb = oidDecode(vd->tbRow + SCA_TBR_OID);
    std::memcpy(rb->verTb, vd->tbRow + SCA_TBR_VERSION, sizeof rb->verTb);
    rb->iRec = 1;
    rb->pOid = oid;
    rb->szOid = sizeof oid;
    rb->nCol = 2;
    rb->pCol = cols;
    rb->szCol = 2;
    rb->pPr = widths;
    rb->szPr = sizeof widths;
    rb->pDh = dir;
    rb->szDh = sizeof dir;
    rb->pRec = row;
    rb->szRec = kRowRoom;
    rb->iWord2 = 0;
    rb->fetchFlags = 0;
    int rc = scaReqCall(rb, kReadByOid);
    // The request block belongs to the session and outlives this call, while these pointers lead
    // to local arrays and to this statement's buffer. They are cleared before the first return.
    rb->pOid = nullptr;
    rb->pCol = nullptr;
    rb->pPr = nullptr;
    rb->pDh = nullptr;
    rb->pRec = nullptr;
    if (rc >= 100) return rc;
    if (rb->nDone != 1) return ERR_INVALID_VIEW;
    const unsigned char* lv = row;
    const int status = static_cast<std::int16_t>(leGet16(row + SCA_LONG_DESC_LEN));
    if (status == 0) {
        BI_ERROR(b, ERR_INVALID_VIEW);
        biRaise(b);
    }
    const std::int32_t len = static_cast<std::int32_t>(leGet32(lv + SCA_LV_LENGTH));
    // The length comes from the stored row, so it is bounded before it sizes the allocation and
    // the read.
    if (len <= 0 || len > kMaxTree) return ERR_INVALID_VIEW;
    auto* block = static_cast<std::uint8_t*>(biAlloc(b, static_cast<std::size_t>(len)));
    rc = readLong(rb, lv, block, len);
    if (rc != 0) return rc;
    qtDelinearize(b->stmt, block, len, tree);
    return *tree != nullptr ? 0 : ERR_INVALID_VIEW;
}
