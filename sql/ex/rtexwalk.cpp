// The walk over a compiled executor tree by node kind.
#include "sql/ex/rtexwalk.h"

#include <cstring>

#include "sql/cg/cgcmd.h"
#include "sql/cg/cgcoldef.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/cgdml.h"
#include "sql/cg/cggroup.h"
#include "sql/cg/cgindex.h"
#include "sql/cg/cginto.h"
#include "sql/cg/cgjoin.h"
#include "sql/cg/cgmad.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/cg/cgsec.h"
#include "sql/cg/cgsort.h"
#include "sql/cg/cgstore.h"
#include "sql/cg/cgsts.h"
#include "sql/cg/cgsubq.h"
#include "sql/cg/cgtab.h"
#include "sql/cg/cgunion.h"
#include "sql/ex/expbind.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdblk.h"

// The walk knows every pointer of these layouts: a node that changes size
// has changed its fields, and its case below must be looked at again, or
// an image would carry an address that no longer means anything.
static_assert(sizeof(ExProj) == 48 && sizeof(ProjField) == 48 && sizeof(ExScan) == 128 && sizeof(ExSort) == 200);
static_assert(sizeof(ExJoin) == 24 && sizeof(ExMerge) == 88 && sizeof(ExGroup) == 80 && sizeof(AggEntry) == 56);
static_assert(sizeof(ExMad) == 32 && sizeof(ExUnion) == 16 && sizeof(ExSubq) == 24 && sizeof(ExInto) == 56);
static_assert(sizeof(ExInsertNode) == 64 && sizeof(ExUpdateNode) == 112 && sizeof(ExDeleteNode) == 80);
// A DmlValue is 20 bytes, so in an array every second payload misses an 8-byte boundary. The
// visitor therefore gets the payload as an untyped slot address, not as a pointer to a pointer.
static_assert(sizeof(DmlValue) == 20 && sizeof(KeyExpr) == 16 && sizeof(ExCommandNode) == 56);
static_assert(sizeof(TableNode) == 152 && sizeof(DomainNode) == 120 && sizeof(CgColumnCheck) == 32);
static_assert(sizeof(IndexNode) == 64 && sizeof(ForeignKeyNode) == 104 && sizeof(TablespaceNode) == 48);
static_assert(sizeof(FunctionNode) == 64 && sizeof(MoveNode) == 24 && sizeof(StatNode) == 40);
static_assert(sizeof(StatTableItem) == 56 && sizeof(ExSecurityNode) == 80 && sizeof(ExGroupNode) == 24);

namespace {

// Leaves the whole walk by exception, so the checks below need no return after it and a case that
// ends in it does not fall through.
[[noreturn]] void fault(int line, int code = ERR_SQL_INTERNAL) { throw RtFault{code, line}; }

// Turns a signed count into a size. A negative one has to stop here: -1 would become the largest
// size_t, and the products formed from it would wrap. Zero passes.
std::size_t count(int n, int line) {
    if (n < 0) fault(line);
    return static_cast<std::size_t>(n);
}

// Holds the knowledge of the layouts, while the visitor does the work on slots and memory. The
// order is the same throughout: pointer() gives a slot's target, object() is told its extent, and
// only then are the target's fields read.
class Walk {
public:
    explicit Walk(RtVisitor& v) : v_(v) {}

    // A null child ends its branch, and a node that enter() turns down is skipped without a fault.
    // RT_MAX_DEPTH nested nodes pass and the next one faults, which bounds the recursion.
    void nodeAt(ex_t* n) {
        if (n == nullptr || !v_.enter(n)) return;
        if (++depth_ > RT_MAX_DEPTH) fault(__LINE__);
        // Only the common head can be claimed here, as the node's full size depends on exTyp,
        // which lies in that head. The cases of kind() then claim the rest.
        v_.object(n, sizeof(ex_t), alignof(ex_t));
        kind(n);
        --depth_;
    }

private:
    RtVisitor& v_;
    // Not restored when a fault is thrown, so a Walk serves for one walk.
    int depth_ = 0;

    // Takes the address of the pointer field, not its value, and goes on with the address that the
    // visitor returns for it.
    void node(void* slot) { nodeAt(static_cast<ex_t*>(v_.pointer(slot))); }

    // Claims the node's full size and hands the pointer back, so a case can claim and bind in one
    // step. It has to come before any field behind the common head is read.
    template <class T>
    T* at(T* p) {
        v_.object(p, sizeof(T), alignof(T));
        return p;
    }

    // n bytes behind the slot.
    void* bytes(void* slot, std::size_t n) {
        // Null passes whatever n is, so callers that go on to read elements test the result first.
        void* p = v_.pointer(slot);
        if (p != nullptr) v_.object(p, n, 1);
        return p;
    }
    // An array of n elements of T behind the slot.
    template <class T>
    T* array(void* slot, std::size_t n) {
        void* p = v_.pointer(slot);
        if (p != nullptr) v_.object(p, sizeof(T) * n, alignof(T));
        return static_cast<T*>(p);
    }

    // A compiled program: its sections lie in order inside its used
    // length, so that nothing that reads it passes its end.
    void block(PredBlock* b) {
        // The lengths lie in the fixed header, so that is claimed first, and the whole block only
        // once the mark and tlen have been tested.
        v_.object(b, sizeof(PredBlock), alignof(PredBlock));
        if (!pdHasMark(b) || b->tlen < PD_HDR_LEN) fault(__LINE__);
        v_.object(b, static_cast<std::size_t>(b->tlen), alignof(PredBlock));
        // Section offsets count from the end of the header. They must start at 0, not descend, and
        // end within the used length, which bounds them all; equal neighbours are an empty
        // section. With used = 40, the offsets 0, 8, 8, 16, 24, 24, 40 pass, and a last one of 41
        // faults.
        const int used = b->tlen2 - PD_HDR_LEN;
        if (b->tlen2 < PD_HDR_LEN || b->tlen2 > b->tlen || b->stoff != 0 || b->spoff < b->stoff ||
            b->xstoff < b->spoff || b->xspoff < b->xstoff || b->ooff < b->xspoff || b->hoff < b->ooff ||
            b->doff < b->hoff || b->doff > used)
            fault(__LINE__);
        v_.program(b);
    }
    void program(void* slot) {
        if (auto* b = static_cast<PredBlock*>(v_.pointer(slot))) block(b);
    }

    // A PredBlock or, for the scans and statements by OID, an OidHostRef:
    // told by its mark.
    void predicate(void* slot) {
        // Four bytes are claimed to read the mark, then the size of whichever type it names.
        // Anything other than "DODO" goes to block(), which faults if its own mark is absent.
        void* p = v_.pointer(slot);
        if (p == nullptr) return;
        v_.object(p, 4, alignof(OidHostRef));
        if (std::memcmp(p, "DODO", 4) == 0) v_.object(p, sizeof(OidHostRef), alignof(OidHostRef));
        else block(static_cast<PredBlock*>(p));
    }

    // A text of n bytes and the NUL behind it.
    void text(void* slot, std::size_t n) { bytes(slot, n + 1); }
    // No length is stored with this text. The first byte is claimed, the visitor finds the end,
    // and then the text is claimed again with its NUL.
    void cstring(void* slot) {
        auto* p = static_cast<char*>(v_.pointer(slot));
        if (p == nullptr) return;
        v_.object(p, 1, 1);
        v_.object(p, v_.textLength(p) + 1, 1);
    }

    // The programs inside are read in place, so the record keeps their alignment.
    void constraintRecord(void* slot, std::int32_t len) {
        // The division rounds down, so the second claim covers an odd last byte: for len = 7 the
        // first takes 6 bytes and the second all 7.
        auto* p = reinterpret_cast<unsigned char*>(array<std::int16_t>(slot, count(len, __LINE__) / 2));
        if (p != nullptr) v_.object(p, count(len, __LINE__), alignof(std::int16_t));
        if (p != nullptr && len > 0) v_.constraints(p, len);
    }
    // The constraint set of a result set or temporary table: its length in
    // the first four bytes, then the record.
    void lengthPrefixedRecord(void* slot) {
        // The stored length does not count its own four bytes: a length of 20 claims 24. It is
        // read only after those four are claimed, and a negative one faults in count().
        auto* p = static_cast<unsigned char*>(v_.pointer(slot));
        if (p == nullptr) return;
        v_.object(p, 4, alignof(std::int32_t));
        std::int32_t len = 0;
        std::memcpy(&len, p, 4);
        v_.object(p, 4 + count(len, __LINE__), alignof(std::int32_t));
        if (len > 0) v_.constraints(p + 4, len);
    }

    // The expr slot is followed only for PF_EXPR. For the other kinds it goes to clear(), so what
    // it holds is not taken for a program.
    void projFields(void* slot, int n) {
        auto* f = array<ProjField>(slot, count(n, __LINE__));
        for (int i = 0; f != nullptr && i < n; ++i)
            if (f[i].kind == PF_EXPR) program(&f[i].expr);
            else v_.clear(&f[i].expr);
    }

    // Two levels of pointers: each array element is itself a slot that leads to a KeyExpr, which
    // in turn holds the program's slot. Null elements are passed over.
    void keyExprs(void* slot, int n) {
        auto** a = array<KeyExpr*>(slot, count(n, __LINE__));
        for (int i = 0; a != nullptr && i < n; ++i) {
            auto* k = static_cast<KeyExpr*>(v_.pointer(&a[i]));
            if (k == nullptr) continue;
            at(k);
            program(&k->program);
        }
    }

    void nodeArray(void* slot, int n) {
        auto** a = array<ex_t*>(slot, count(n, __LINE__));
        for (int i = 0; a != nullptr && i < n; ++i) node(&a[i]);
    }

    // An ExSort begins with the fields of an ExScan, so the caller gives the size to claim: 128 or
    // 200 bytes. The row buffer is cleared, not followed.
    void scan(ExScan* s, std::size_t size) {
        v_.object(s, size, alignof(ExSort));
        bytes(&s->proj, 2 * count(s->nProj, __LINE__));
        v_.clear(&s->rowBuf);
        predicate(&s->pred);
        node(&s->complexpred);
        projFields(&s->prjFld, s->nPrjFld);
        node(&s->exKid);
        keyExprs(&s->keyExpr, s->nKeyExpr);
        lengthPrefixedRecord(&s->cnstr);
    }

    // The payload holds a pointer only for an expression or a constant of a text type. Other
    // payloads are left untouched, since translating a plain value as an address would spoil it.
    void dmlValues(DmlValue* vals, int n) {
        for (int i = 0; i < n; ++i) {
            DmlValue& d = vals[i];
            if (d.kind == VL_EXPR) {
                program(d.payload);
            } else if (d.kind == VL_CONST && dmlSdtIsText(d.sdt)) {
                // The length is claimed as it stands, without the extra NUL byte that text() adds.
                bytes(d.payload, count(d.length, __LINE__));
            }
        }
    }

    void columns(void* slot, int n) { array<ColumnDesc>(slot, count(n, __LINE__)); }

    // On entry only the ex_t head has been claimed. A case that reads further first claims its own
    // type, then visits that type's slots; a new pointer field needs a line in its case.
    void kind(ex_t* n) {
        const int code = n->exTyp;
        switch (code) {
        case EX_PROJ: {
            auto* p = at(static_cast<ExProj*>(n));
            projFields(&p->tbFld, p->nFld);
            node(&p->exKid);
            array<std::uint16_t>(&p->targetTypes, count(p->nTarget, __LINE__));
            return;
        }
        case EX_SCAN: case EX_EXPSCAN: case EX_FETCHFIRST: case EX_SELOBJ: case EX_SELHVOBJ: case EX_RSET:
        case EX_TEMP: case EX_RPOOL:
            scan(static_cast<ExScan*>(n), sizeof(ExScan));
            return;
        case EX_SORT: {
            auto* s = static_cast<ExSort*>(n);
            scan(s, sizeof(ExSort));
            // One byte for each sort column, where the scan's proj takes two for each entry.
            bytes(&s->ordProj, count(s->nOrder, __LINE__));
            node(&s->inScan);
            return;
        }
        case EX_NJ: case EX_NOJ: {
            auto* j = at(static_cast<ExJoin*>(n));
            // The count is tested before the loop uses it to index exAr.
            if (j->nKid < 0 || j->nKid > 2) fault(__LINE__);
            for (int i = 0; i < j->nKid; ++i) node(&j->exAr[i]);
            return;
        }
        case EX_MJ: case EX_MOJ: {
            auto* m = at(static_cast<ExMerge*>(n));
            // One count sizes three arrays: nMrg = 3 claims 6 bytes for each column list and 3 for
            // the directions.
            const std::size_t k = count(m->nMrg, __LINE__);
            bytes(&m->mgLCols, 2 * k);
            bytes(&m->mgRCols, 2 * k);
            bytes(&m->mgDir, k);
            node(&m->left);
            node(&m->right);
            program(&m->filter);
            v_.clear(&m->dupRow);
            return;
        }
        case EX_GROUP: case EX_CELL: {
            auto* g = at(static_cast<ExGroup*>(n));
            // Only the upper limit is tested here; a negative count faults in count() on the next
            // line.
            if (g->nAgg > CG_MAX_AGG) fault(__LINE__);
            auto* a = array<AggEntry>(&g->aggexpr, count(g->nAgg, __LINE__));
            for (int i = 0; a != nullptr && i < g->nAgg; ++i) {
                program(&a[i].pred);
                // The three aggregate slots go to clear() for each entry, so whatever they held is
                // not followed as part of the tree.
                v_.clear(&a[i].aggOut);
                v_.clear(&a[i].aggAcc);
                v_.clear(&a[i].aggText);
            }
            bytes(&g->gproj, 2 * count(g->ngCol, __LINE__));
            program(&g->having);
            node(&g->complexhaving);
            node(&g->exKid);
            v_.clear(&g->cellArr);
            v_.clear(&g->cellPool);
            return;
        }
        case EX_MAD: {
            auto* m = at(static_cast<ExMad*>(n));
            program(&m->having);
            node(&m->complexhaving);
            nodeArray(&m->Group, m->nGrp);
            return;
        }
        case EX_UNION: {
            auto* u = at(static_cast<ExUnion*>(n));
            nodeArray(&u->uniAry, u->nUni);
            return;
        }
        case EX_SUBQ: {
            auto* q = at(static_cast<ExSubq*>(n));
            program(&q->pred);
            nodeArray(&q->exsubq, q->nSub);
            return;
        }
        case EX_INTO: {
            auto* i = at(static_cast<ExInto*>(n));
            array<ColMap>(&i->colMap, count(i->nCol, __LINE__));
            node(&i->tmpNode);
            node(&i->ctabNode);
            array<std::uint16_t>(&i->targetTypes, count(i->nTarget, __LINE__));
            return;
        }
        case EX_INSERT: {
            auto* d = at(static_cast<ExInsertNode*>(n));
            // The columns and their values are parallel arrays, both sized by nProj.
            const std::size_t k = count(d->nProj, __LINE__);
            array<DmlColumn>(&d->proj, k);
            auto* vals = array<DmlValue>(&d->valArr, k);
            if (vals != nullptr) dmlValues(vals, d->nProj);
            constraintRecord(&d->cnstr, d->cnstrLen);
            return;
        }
        case EX_UPDATE: case EX_UPDCUR: case EX_UPDOBJ: case EX_UPHVOBJ: {
            auto* d = at(static_cast<ExUpdateNode*>(n));
            const std::size_t k = count(d->nProj, __LINE__);
            array<DmlColumn>(&d->proj, k);
            auto* vals = array<DmlValue>(&d->valArr, k);
            if (vals != nullptr) dmlValues(vals, d->nProj);
            predicate(&d->pred);
            constraintRecord(&d->cnstr, d->cnstrLen);
            keyExprs(&d->keyExpr, d->nKeyExpr);
            array<std::uint16_t>(&d->keyTypes, count(d->nKeyExpr, __LINE__));
            return;
        }
        case EX_DELETE: case EX_DELCUR: case EX_DELOBJ: case EX_DELHVOBJ: {
            auto* d = at(static_cast<ExDeleteNode*>(n));
            predicate(&d->pred);
            keyExprs(&d->keyExpr, d->nKeyExpr);
            array<std::uint16_t>(&d->keyTypes, count(d->nKeyExpr, __LINE__));
            return;
        }
        case EX_STCMD: case EX_EXCMD: {
            auto* c = at(static_cast<ExCommandNode*>(n));
            text(&c->sqlStr, c->szSqlStr);
            array<SvParamDesc>(&c->parmDesc, count(c->nparm, __LINE__));
            // The tree beneath is walked in the same pass and under the same depth limit, so a
            // statement with a password inside a stored command faults just as it does at the
            // root.
            node(&c->exKid);
            return;
        }
        case EX_CTAB: case EX_ATAB: case EX_ACOL: {
            // This node and the other statement nodes below are reached by reinterpret_cast, so
            // each must keep exTyp where ex_t has it.
            auto* t = at(reinterpret_cast<TableNode*>(n));
            columns(&t->colArr, t->nCol);
            array<ScaDependEntry>(&t->depArr, t->nDep);
            bytes(&t->tree, count(t->treeLen, __LINE__));
            cstring(&t->viewText);
            program(&t->chkPred);
            text(&t->chkText, t->chkLen);
            // Has one entry for each column, not for each check, so a column without a check has
            // null slots, which text() and program() pass over.
            auto* chk = array<CgColumnCheck>(&t->colChk, t->nCol);
            for (int i = 0; chk != nullptr && i < t->nCol; ++i) {
                text(&chk[i].text, count(chk[i].textLen, __LINE__));
                program(&chk[i].program);
            }
            return;
        }
        // Nothing in these nodes is followed, so claiming their size is the whole visit.
        case EX_DTAB: case EX_DVIEW: case EX_DDOM: at(reinterpret_cast<DropNode*>(n)); return;
        case EX_CDOM: {
            auto* d = at(reinterpret_cast<DomainNode*>(n));
            program(&d->chkPred);
            text(&d->chkText, d->chkLen);
            text(&d->defText, d->defTextLen);
            // The default's bytes lie in the node itself for the fixed-size types.
            auto* bin = static_cast<unsigned char*>(v_.pointer(&d->defBin));
            // The test is made on the address the visitor returned. For a 120-byte node at 1000, a
            // default at 1000 to 1119 counts as inside, while one at 1120 is claimed as memory of
            // its own.
            const auto* self = reinterpret_cast<unsigned char*>(d);
            if (bin != nullptr && (bin < self || bin >= self + sizeof(DomainNode))) v_.object(bin, d->defBinLen + 1u, 1);
            return;
        }
        case EX_CIDX: case EX_DIDX: {
            auto* x = at(reinterpret_cast<IndexNode*>(n));
            columns(&x->colArr, x->nCol);
            return;
        }
        case EX_CFK: case EX_DFK: {
            auto* f = at(reinterpret_cast<ForeignKeyNode*>(n));
            columns(&f->colArr, f->nCol);
            columns(&f->refColArr, f->nRefCol);
            return;
        }
        case EX_CTS: {
            auto* t = at(reinterpret_cast<TablespaceNode*>(n));
            // Names are 18 bytes each, laid end to end: three files claim 54 bytes.
            bytes(&t->fileName, 18 * static_cast<std::size_t>(t->nFile));
            array<std::uint16_t>(&t->fileType, t->nFile);
            return;
        }
        case EX_DTS: case EX_ALTS: at(reinterpret_cast<TablespaceNameNode*>(n)); return;
        case EX_AFIL: at(reinterpret_cast<AddFileNode*>(n)); return;
        case EX_ALTFILE: at(reinterpret_cast<AlterFileNode*>(n)); return;
        case EX_CFUNC: {
            auto* f = at(reinterpret_cast<FunctionNode*>(n));
            columns(&f->retCol, 1);
            columns(&f->parmCol, f->nParm);
            return;
        }
        case EX_CSYN: at(reinterpret_cast<SynonymNode*>(n)); return;
        case EX_DSYN: at(reinterpret_cast<DropSynonymNode*>(n)); return;
        case EX_CHECK: at(reinterpret_cast<CheckNode*>(n)); return;
        case EX_MOVEFO: {
            auto* m = at(reinterpret_cast<MoveNode*>(n));
            bytes(&m->srcPath, m->szSrc);
            bytes(&m->dstPath, m->szDst);
            return;
        }
        case EX_UPDSTS: case EX_ULDSTS: case EX_LDSTS: {
            auto* s = at(reinterpret_cast<StatNode*>(n));
            // Moves from the list head to each item's next field, so every link is translated
            // before it is followed.
            void* slot = &s->items;
            // The table list is a chain: walked in a loop, bounded like the tree.
            for (int k = 0;; ++k) {
                auto* item = static_cast<StatTableItem*>(v_.pointer(slot));
                if (item == nullptr) break;
                // Unlike in nodeAt(), an item that enter() turns down is a fault here, because
                // skipping it would lose the rest of the chain. The null test comes first, so a
                // list of exactly 65536 items still ends normally.
                if (k > 0xFFFF || !v_.enter(item)) fault(__LINE__);
                at(item);
                bytes(&item->columnNames, 18 * count(item->nColumns, __LINE__));
                bytes(&item->indexNames, 18 * count(item->nIndexes, __LINE__));
                slot = &item->next;
            }
            return;
        }
        case EX_GRANT_DBPRV: case EX_GRANT_TBPRV: case EX_REVOKE_DBPRV: case EX_REVOKE_TBPRV: {
            auto* s = at(reinterpret_cast<ExSecurityNode*>(n));
            // A password would be kept in the clear with the command.
            void* pw = nullptr;
            // The raw slot is tested without going through the visitor, so any non-null value
            // refuses the statement before its target is touched.
            std::memcpy(&pw, &s->pwdList, sizeof pw);
            if (pw != nullptr) fault(__LINE__, ERR_SQL_UNIMPLEMENT);
            // These lists are claimed at their full fixed capacity, not by the number of entries
            // in use, so their memory must always be allocated at that size.
            array<std::uint16_t>(&s->privList, CG_MAX_PRIVS);
            bytes(&s->userList, static_cast<std::size_t>(CG_SEC_NAME) * CG_MAX_USERS);
            bytes(&s->colList, static_cast<std::size_t>(CG_SEC_COLUMN) * CG_MAX_COLUMNS);
            return;
        }
        case EX_A2GP: case EX_RFGP: case EX_CGP: case EX_DGP: {
            auto* g = at(reinterpret_cast<ExGroupNode*>(n));
            bytes(&g->userList, static_cast<std::size_t>(CG_SEC_NAME) * CG_MAX_USERS);
            return;
        }
        case EX_ALTPWD: fault(__LINE__, ERR_SQL_UNIMPLEMENT);
        case EX_DSVP: case EX_RSVP: at(reinterpret_cast<ExSavepointNode*>(n)); return;
        case EX_KILLCON: at(reinterpret_cast<ExKillNode*>(n)); return;
        case EX_LOCKTAB: at(reinterpret_cast<ExLockNode*>(n)); return;
        case EX_BEGINCB: case EX_BEGINCBTO: at(reinterpret_cast<ExIncBackupNode*>(n)); return;
        case EX_INPLAN: at(reinterpret_cast<ExPlanNode*>(n)); return;
        // These kinds are complete with the common head, which nodeAt() has already claimed.
        case EX_TERMDB: case EX_BEGTRAN: case EX_ENDTRAN: case EX_ABOTRAN: case EX_CHKP: case EX_BEGBKUP:
        case EX_ENDBKUPD: case EX_ENDBKUPJ: case EX_ABORTBK:
            return;
        // A kind without a case is refused, not copied with pointers nobody has translated, so a
        // new node type cannot be stored until it is added here.
        default: fault(__LINE__);
        }
    }
};

}  // namespace

// Each call makes a new Walk, so the depth starts at zero. A null root visits nothing, and a fault
// reaches the caller as a thrown RtFault.
void rtWalkTree(RtVisitor& v, ex_t* root) { Walk(v).nodeAt(root); }
