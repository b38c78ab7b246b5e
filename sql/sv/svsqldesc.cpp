// The compile of a received statement text and the description that the
// prepare and execute-direct requests answer with.
#include <cstring>

#include "cli/net/netmul.h"
#include "sql/cg/cgcmd.h"
#include "sql/cg/cgdml.h"
#include "sql/cg/cgproj.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svsqlint.h"
#include "sql/sv/svsqlreq.h"
#include "sql/sv/svtran.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"

namespace {

// Turns a received statement text into a compiled statement and describes its result columns and
// parameters for the reply. svsCompileText copies the text into request memory, runs the
// registered compile entry, has the description built in a bucket of its own and only then
// releases the request memory. The caller owns that bucket until svsAdoptDescribe makes it the
// statement's request memory; a prepare commits in between. Row replies take their length and
// pieces from svsRowBlock, which reads the execution record.
constexpr const char* kSource = "svsqldesc";

// Zero-fills the block, so a new CompileArea starts with null pointers and zero counts. key names
// the bucket the block joins: the statement's tmhp or one the caller frees separately.
int alloc(SCMD* st, std::size_t size, HeapCmdList** key, void** out) {
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, out, key);
    if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(size), 0, 0);
    std::memset(*out, 0, size);
    return 0;
}

// The DescribeBlock in the describe bucket: the two counts, the column
// entries and the parameter entries, ready to be sent.
struct DescribeHead {
    // Counts the bytes that follow, not this field itself.
    std::int32_t length;
    unsigned char bytes[1];
};

// Writes five little-endian 16-bit words, then the name from offset 10, padded with blanks. A name
// that fills PF_NAME_LEN has no terminator, hence the bounded search.
void putColumn(unsigned char* out, const ProjField& fl) {
    lePut16(out, static_cast<std::uint16_t>(fl.sdt));
    lePut16(out + 2, static_cast<std::uint16_t>(fl.length));
    lePut16(out + 4, static_cast<std::uint16_t>(fl.precision));
    lePut16(out + 6, static_cast<std::uint16_t>(fl.scale));
    lePut16(out + 8, static_cast<std::uint16_t>(fl.nullability));
    char* name = reinterpret_cast<char*>(out + 10);
    std::memset(name, ' ', PF_NAME_LEN);
    const void* nul = std::memchr(fl.name, 0, PF_NAME_LEN);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - fl.name) : PF_NAME_LEN;
    std::memcpy(name, fl.name, n);
}

// Builds the description into a new bucket *key; the statement's counts.
int describe(SCMD* st, HeapCmdList** key, SvsDescribe* described) {
    const ex_t* root = st->rootNode;
    // EXECUTE of a stored command describes the command's own statement.
    if (root != nullptr && root->exTyp == EX_EXCMD) root = static_cast<const ExCommandNode*>(root)->exKid;
    // Only a projection root has result columns; other roots can still describe parameters.
    const auto* proj = root != nullptr && root->exTyp == EX_PROJ ? static_cast<const ExProj*>(root) : nullptr;
    const int cols = proj != nullptr && proj->nFld > 0 ? proj->nFld : 0;
    const CompileArea* ca = st->compileArea;
    const int params = ca != nullptr && ca->paramCount > 0 && ca->params != nullptr ? ca->paramCount : 0;
    // Success without a bucket: *key stays null, which callers take as nothing to describe.
    if (cols == 0 && params == 0) return 0;
    // Two columns and one parameter take 4 + 28 * 2 + 12 = 72 bytes.
    const std::int32_t length = SV_DESC_HEAD + SV_COLUMN_DESC * cols + SV_PARAM_DESC * params;
    void* p = nullptr;
    const int rc = alloc(st, offsetof(DescribeHead, bytes) + static_cast<std::size_t>(length), key, &p);
    if (rc != 0) return rc;
    auto* d = static_cast<DescribeHead*>(p);
    d->length = length;
    lePut16(d->bytes, static_cast<std::uint16_t>(cols));
    lePut16(d->bytes + 2, static_cast<std::uint16_t>(params));
    unsigned char* out = d->bytes + SV_DESC_HEAD;
    for (int i = 0; i < cols; ++i, out += SV_COLUMN_DESC) putColumn(out, proj->tbFld[i]);
    static_assert(sizeof(SvParamDesc) == SV_PARAM_DESC);
    // The loop has left out just past the last column entry, where the parameter entries begin.
    if (params > 0) std::memcpy(out, ca->params, static_cast<std::size_t>(SV_PARAM_DESC) * params);
    st->columnCount = static_cast<std::int16_t>(cols);
    st->paramCount = static_cast<std::int16_t>(params);
    *described = SvsDescribe{d->bytes, d->length, *key};
    return 0;
}

}  // namespace

int svsReleaseRequestMemory(SCMD* st) {
    // Kept for the second try, which must not depend on what the first one left in tmhp.
    HeapCmdList* key = st->tmhp;
    int rc = sviReleaseTmhp(st);
    if (rc != 0 && key != nullptr) {
        // A refused release is tried once more; a heap that refuses twice
        // is damaged and its code answers the request.
        st->tmhp = key;
        rc = sviReleaseTmhp(st);
    }
    // Cleared even when both tries failed, so that later requests don't follow pointers into the
    // old request memory. The null execRecord also makes a fetch refuse until the next execute.
    st->execRecord = nullptr;
    st->compileArea = nullptr;
    st->pieceBuffer = nullptr;
    st->tmhp = nullptr;
    return rc;
}

// Also runs for a failed statement, as prepare calls it with error codes. The higher code wins:
// with code 0 a commit result of 100 is returned, with code 200 the 200 stays and the error block
// is not switched.
int svsAutocommit(SvFrame* f, int code) {
    SDCB* s = f->session;
    if (s->autocommit != 1) return code;
    const int rc = svCommitTran(s);
    if (rc > code) {
        f->errorBlock = s;
        return rc;
    }
    return code;
}

int svsDescribeRoot(SCMD* st, SvsDescribe* out) {
    *out = SvsDescribe{nullptr, 0, nullptr};
    HeapCmdList* key = nullptr;
    const int rc = describe(st, &key, out);
    if (rc != 0) {
        *out = SvsDescribe{nullptr, 0, nullptr};
        st->columnCount = 0;
        // A failed build may still have left a bucket, and nobody else holds its key.
        if (key != nullptr) utHeapFree(st->session->heap, HEAP_LVL_CMD, &key);
    }
    return rc;
}

// The caller has checked length and released the old request memory. When the compile itself
// fails, the text and compile area stay in tmhp for the caller to release; on success the caller
// must adopt or free out->key.
int svsCompileText(SvFrame* f, std::int32_t length, SvsDescribe* out) {
    SCMD* st = f->stmt;
    *out = SvsDescribe{nullptr, 0, nullptr};
    st->paramCount = 0;
    st->columnCount = 0;
    void* p = nullptr;
    // One byte more than received, for the terminator set below.
    int rc = alloc(st, static_cast<std::size_t>(length) + 1, &st->tmhp, &p);
    if (rc != 0) return rc;
    char* text = static_cast<char*>(p);
    netmulGet(f->block, text, nullptr, length);
    text[length] = '\0';
    if ((rc = alloc(st, sizeof(CompileArea), &st->tmhp, &p)) != 0) return rc;
    st->compileArea = static_cast<CompileArea*>(p);
    // Reset before the compile, so that the plan length below can't come from an earlier text.
    st->planText = nullptr;
    const auto& ex = sviExecEntries();
    const int compiled = ex.prePrepare != nullptr ? ex.prePrepare(st, text, length)
                                                  : svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, 0, 0, 0);
    // Codes up to 99 are warnings: the description is still built and the warning is returned at
    // the end.
    if (compiled > 99) return compiled;
    // The plan length word the client keeps for the statement option.
    f->reply->header.b = st->planOption == 0 ? -1
                         : st->planText == nullptr ? 0
                                                   : static_cast<std::int32_t>(std::strlen(st->planText));
    // Separate from tmhp, because the release below would otherwise free the description too.
    HeapCmdList* key = nullptr;
    if ((rc = describe(st, &key, out)) != 0) {
        *out = SvsDescribe{nullptr, 0, nullptr};
        st->paramCount = 0;
        st->columnCount = 0;
        if (key != nullptr) utHeapFree(st->session->heap, HEAP_LVL_CMD, &key);
        return rc;
    }
    // Must follow describe, which reads the parameters from the compile area.
    if ((rc = svsReleaseRequestMemory(st)) != 0) {
        *out = SvsDescribe{nullptr, 0, nullptr};
        if (key != nullptr) utHeapFree(st->session->heap, HEAP_LVL_CMD, &key);
        st->paramCount = 0;
        st->columnCount = 0;
        return rc;
    }
    if (key != nullptr) {
        f->reply->header.flags |= NET_FLAG_DESCRIBE;
        f->reply->header.a = out->length;
    }
    return compiled;
}

// Without a bucket the request memory is left as it is. Clearing the key passes ownership to the
// statement, while d->data stays valid for the reply piece.
void svsAdoptDescribe(SCMD* st, SvsDescribe* d) {
    if (d->key == nullptr) return;
    svsReleaseRequestMemory(st);
    st->tmhp = d->key;
    d->key = nullptr;
}

// Points into the root node, not to a copy, so the tree must outlive a reply that carries the
// name.
const char* svsPositionedCursor(const ex_t* root) {
    if (root == nullptr) return nullptr;
    if (root->exTyp == EX_UPDCUR) return static_cast<const ExUpdateNode*>(root)->cursor;
    if (root->exTyp == EX_DELCUR) return static_cast<const ExDeleteNode*>(root)->cursor;
    return nullptr;
}

std::int32_t svsRowBlock(SvFrame* f, std::int32_t bytes, bool send) {
    SCMD* st = f->stmt;
    const ExecRecord* r = st->execRecord;
    const RowBuffer* rb = r != nullptr ? r->replyRows : nullptr;
    if (rb == nullptr) return 0;
    st->rowBlockColumns = static_cast<std::uint8_t>(rb->nCols);
    st->rowBlockRows = rb->count;
    // Kind 7 announces a list of row ids between the head and the rows; kind 6 has none.
    st->rowBlockKind = rb->ids != nullptr ? 7 : 6;
    if (rb->count <= 0) return 0;
    // Three rows with ids and 120 bytes of data give 4 + 24 + 120 = 148.
    const std::int32_t ids = st->rowBlockKind == 7 ? SV_ROW_ID * rb->count : 0;
    if (send) {
        // The head goes out as one piece straight from the statement, so kind, columns and rows
        // must lie at offsets 0, 1 and 2.
        static_assert(offsetof(SCMD, rowBlockColumns) == offsetof(SCMD, rowBlockKind) + 1 &&
                      offsetof(SCMD, rowBlockRows) == offsetof(SCMD, rowBlockKind) + 2);
        f->addPiece(&st->rowBlockKind, SV_ROW_HEAD);
        if (ids > 0) f->addPiece(rb->ids, ids);
        f->addPiece(rb->data, bytes);
    }
    return SV_ROW_HEAD + ids + bytes;
}
