// Generators of the storage, function, synonym, check and move statements.
#include "sql/cg/cgstore.h"

#include <cstring>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgcoldef.h"
#include "sql/cg/cgkeyint.h"
#include "sql/cg/premain.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/sca/scacat.h"
#include "ut/src/uterrno.h"

using cgkey::fail;

namespace {

// A file name leaf (a string, or a name written as one) into its field.
void fileName(SCMD* st, char* field, const pn_t* leaf) {
    const char* text = leaf != nullptr ? pnText(leaf) : "";
    const std::size_t len = strnlen(text, PN_NAME_MAX + 1);
    // A name of exactly SCA_NAME_LEN characters still passes. A longer one is refused and not cut,
    // since a shortened name would mean another file; a missing leaf fails here as an empty text.
    if (len == 0 || len > SCA_NAME_LEN) {
        svFormatErrorText2(st, ": %.*s", SCA_NAME_LEN, text);
        fail(st, ERR_STS_FILE_NAME, __LINE__, static_cast<int>(len));
    }
    // Blanks go in first, then the text over them: a five-letter name in an 18-character field is
    // followed by 13 blanks. The field has no closing NUL, so readers must go by its width.
    std::memset(field, ' ', SCA_NAME_LEN);
    std::memcpy(field, text, len);
}

// A qualified name's object and owner; the current user when no owner is
// written.
void qualified(SCMD* st, const pn_t* q, char* name, char* owner) {
    // Child 0 is the object and child 1 the owner, the reverse of the written owner.name.
    cgkey::copyName(st, name, pnChild(q, 0), SCA_NAME_LEN);
    if (pnChild(q, 1) != nullptr) cgkey::copyName(st, owner, pnChild(q, 1), SCA_OWNER_LEN);
    else cgkey::currentUser(st, owner);
}

TablespaceNameNode* nameNode(SCMD* st, int code, const pn_t* name) {
    auto* n = static_cast<TablespaceNameNode*>(cgkey::allocNode(st, sizeof(TablespaceNameNode), code));
    cgkey::copyName(st, n->tsName, name, SCA_NAME_LEN);
    return n;
}

// Fits a three-argument generator into the slot's five-argument signature; the last two arguments
// are dropped. As G is a template argument, an instantiation is a plain function that
// cgSetGenerator can take.
template <void (*G)(SCMD*, pn_t*, ex_t**)>
void gen(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    G(st, node, root);
}

}  // namespace

void cgFunctionType(SCMD* st, const pn_t* type, ColumnDesc* col) { cgColumnType(st, type, col); }

void cgCreateTablespace(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* files = pnChild(pnChild(node, 1), 0);
    auto* n = static_cast<TablespaceNode*>(cgkey::allocNode(st, sizeof(TablespaceNode), EX_CTS));
    cgkey::copyName(st, n->tsName, pnChild(pnChild(node, 0), 0), SCA_NAME_LEN);
    n->fgAutoExt = pnChild(node, 2) != nullptr ? 1 : 0;
    // Two passes are needed: this one sizes the arrays and proves there is a data file, the next
    // one fills them.
    int count = 0, data = 0;
    for (const pn_t* f = files; f != nullptr; f = f->next, ++count)
        if (pnChild(f, 1) == nullptr) ++data;
    // A list of blob files alone is refused; without a data file, element 0 would stay unfilled.
    if (data == 0) fail(st, ERR_NO_DATAFILE_IN_TABLESPACE, __LINE__, count, data);
    n->nFile = static_cast<std::uint16_t>(count);
    n->fileType = static_cast<std::uint16_t*>(cgkey::allocArray(st, 2 * static_cast<std::size_t>(count)));
    n->fileName = static_cast<char*>(cgkey::allocArray(st, SCA_NAME_LEN * static_cast<std::size_t>(count)));
    int next = 1;
    bool firstData = true;
    for (const pn_t* f = files; f != nullptr; f = f->next) {
        const bool blob = pnChild(f, 1) != nullptr;
        // Position 0 is kept for the first data file. For the list blob A, data B, data C: A takes
        // 1, B takes 0 and C takes 2, so the other files keep their written order.
        const int at = !blob && firstData ? 0 : next++;
        if (!blob && firstData) firstData = false;
        fileName(st, n->fileName + SCA_NAME_LEN * at, pnChild(f, 0));
        n->fileType[at] = blob ? SCA_FILE_BLOB : SCA_FILE_DATA;
    }
    *root = &n->hdr;
}

void cgDropTablespace(SCMD* st, pn_t* node, ex_t** root) { *root = &nameNode(st, EX_DTS, pnChild(node, 0))->hdr; }

void cgAlterTablespace(SCMD* st, pn_t* node, ex_t** root) {
    *root = &nameNode(st, EX_ALTS, pnChild(pnChild(node, 0), 0))->hdr;
}

// Serves both file statements and tells them apart by the tree: a TABLESPACE node as child 0 means
// a file is added, anything else is taken as the name of the file to resize.
void cgFileStatement(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* first = pnChild(node, 0);
    if (first != nullptr && first->kind == TK_TABLESPACE) {
        const pn_t* item = pnChild(node, 1);
        auto* n = static_cast<AddFileNode*>(cgkey::allocNode(st, sizeof(AddFileNode), EX_AFIL));
        cgkey::copyName(st, n->tsName, pnChild(first, 0), SCA_NAME_LEN);
        fileName(st, n->fileName, pnChild(item, 0));
        n->fileType = pnChild(item, 1) != nullptr ? SCA_FILE_BLOB : SCA_FILE_DATA;
        *root = &n->hdr;
        return;
    }
    auto* n = static_cast<AlterFileNode*>(cgkey::allocNode(st, sizeof(AlterFileNode), EX_ALTFILE));
    fileName(st, n->fileName, first);
    n->nPage = static_cast<std::uint32_t>(pnInt(pnChild(node, 1)));
    *root = &n->hdr;
}

void cgCreateFunction(SCMD* st, pn_t* node, ex_t** root) {
    auto* n = static_cast<FunctionNode*>(cgkey::allocNode(st, sizeof(FunctionNode), EX_CFUNC));
    n->mode = pnChild(node, 0) != nullptr ? 1 : 0;
    cgkey::copyName(st, n->libName, pnChild(node, 1), SCA_NAME_LEN);
    cgkey::copyName(st, n->funcName, pnChild(node, 2), SCA_NAME_LEN);
    const pn_t* params = pnChild(node, 3);
    const int count = cgkey::listLength(params);
    // Checked before the parameter array is allocated: 8 parameters pass, 9 are refused, and the
    // message names the limit.
    if (count > CG_MAX_FUNC_PARAMS) {
        svFormatErrorText2(st, ": %d", CG_MAX_FUNC_PARAMS);
        fail(st, ERR_TOO_MANY_COLUMNS, __LINE__, count);
    }
    n->nParm = static_cast<std::uint16_t>(count);
    n->retCol = static_cast<ColumnDesc*>(cgkey::allocArray(st, sizeof(ColumnDesc)));
    cgFunctionType(st, pnChild(node, 4), n->retCol);
    if (count > 0) {
        n->parmCol = static_cast<ColumnDesc*>(cgkey::allocArray(st, sizeof(ColumnDesc) * static_cast<std::size_t>(count)));
        int k = 0;
        for (const pn_t* p = params; p != nullptr; p = p->next) cgFunctionType(st, p, &n->parmCol[k++]);
    }
    *root = &n->hdr;
}

void cgCreateSynonym(SCMD* st, pn_t* node, ex_t** root) {
    auto* n = static_cast<SynonymNode*>(cgkey::allocNode(st, sizeof(SynonymNode), EX_CSYN));
    const pn_t* syn = pnChild(node, 0);
    qualified(st, pnChild(node, 1), n->tvName, n->tvOwner);
    // Must come before the owner test below, which compares synOwner. With no owner written the
    // field already names the current user, and the test is skipped.
    qualified(st, syn, n->synName, n->synOwner);
    // Only an internal statement makes synonyms for another user.
    if (pnChild(syn, 1) != nullptr && (st->session->optionWord & SDCB_OPT_SYSTEM) == 0 &&
        !secSameName8(n->synOwner, st->session->userName)) {
        svFormatErrorText2(st, "synonym");
        fail(st, ERR_UID_DIFFER_FROM_OWNER, __LINE__);
    }
    *root = &n->hdr;
}

void cgDropSynonym(SCMD* st, pn_t* node, ex_t** root) {
    auto* n = static_cast<DropSynonymNode*>(cgkey::allocNode(st, sizeof(DropSynonymNode), EX_DSYN));
    cgkey::copyName(st, n->synName, pnChild(node, 0), SCA_NAME_LEN);
    // The synonym is looked for under the current user; no owner is read from the tree.
    cgkey::currentUser(st, n->synOwner);
    *root = &n->hdr;
}

void cgCheckStatement(SCMD* st, pn_t* node, ex_t** root) {
    const pn_t* what = pnChild(node, 0);
    auto* n = static_cast<CheckNode*>(cgkey::allocNode(st, sizeof(CheckNode), EX_CHECK));
    // Both names start blank and the owner as the current user, so kinds that fill just some of
    // the fields, or none such as DATABASE and CATALOG, still give a complete node.
    std::memset(n->objName, ' ', SCA_NAME_LEN);
    std::memset(n->subName, ' ', SCA_NAME_LEN);
    cgkey::currentUser(st, n->objOwner);
    switch (what != nullptr ? what->kind : 0) {
        case TK_TABLE:
            n->chkTyp = CG_CHK_TABLE;
            qualified(st, pnChild(what, 0), n->objName, n->objOwner);
            break;
        case TK_INDEX: {
            n->chkTyp = CG_CHK_INDEX;
            // Here the owner comes first, unlike in a qualified name. Children a, b, c give owner
            // a, object b and sub-name c; children a, b give object a and sub-name b, with the
            // owner left as the current user.
            const bool three = pnChild(what, 2) != nullptr;
            if (three) cgkey::copyName(st, n->objOwner, pnChild(what, 0), SCA_OWNER_LEN);
            cgkey::copyName(st, n->objName, pnChild(what, three ? 1 : 0), SCA_NAME_LEN);
            cgkey::copyName(st, n->subName, pnChild(what, three ? 2 : 1), SCA_NAME_LEN);
            break;
        }
        case TK_FILE:
            n->chkTyp = CG_CHK_FILE;
            fileName(st, n->subName, pnChild(what, 0));
            break;
        case TK_TABLESPACE:
            n->chkTyp = CG_CHK_TABLESPACE;
            cgkey::copyName(st, n->subName, pnChild(what, 0), SCA_NAME_LEN);
            break;
        case TK_DATABASE: n->chkTyp = CG_CHK_DATABASE; break;
        case TK_CATALOG: n->chkTyp = CG_CHK_CATALOG; break;
        default: fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, node->kind, what != nullptr ? what->kind : 0);
    }
    *root = &n->hdr;
}

void cgMoveFileObject(SCMD* st, pn_t* node, ex_t** root) {
    auto* n = static_cast<MoveNode*>(cgkey::allocNode(st, sizeof(MoveNode), EX_MOVEFO));
    char** texts[2] = {&n->srcPath, &n->dstPath};
    std::uint16_t* sizes[2] = {&n->szSrc, &n->szDst};
    for (int k = 0; k < 2; ++k) {
        const pn_t* leaf = pnChild(node, k);
        // A string leaf's payload runs past the node by its length.
        const std::size_t len = leaf != nullptr && leaf->length > 0 ? static_cast<std::size_t>(leaf->length) : 0;
        // The stored size includes the NUL and has 16 bits, so the text is capped at 0xFFFE bytes:
        // 65534 + 1 = 65535 still fits. The text 'abc' gets a block of 4 and a size of 4.
        const std::size_t size = (len < 0xFFFE ? len : 0xFFFE) + 1;
        auto* p = static_cast<char*>(cgkey::allocArray(st, size));
        // A size above 1 implies a leaf with a length, so pnText is not called on a null leaf. The
        // last byte is not written here; the closing NUL rests on allocArray returning zeroed
        // memory.
        if (size > 1) std::memcpy(p, pnText(leaf), size - 1);
        // A NUL inside the literal ends the text there, as the checks read it.
        *sizes[k] = static_cast<std::uint16_t>(strnlen(p, size - 1) + 1);
        *texts[k] = p;
    }
    *root = &n->hdr;
}

void cgInstallStoreGenerators() {
    cgSetGenerator(EX_CTS, gen<cgCreateTablespace>);
    cgSetGenerator(EX_DTS, gen<cgDropTablespace>);
    cgSetGenerator(EX_ALTS, gen<cgAlterTablespace>);
    // cgFileStatement stands in two slots; it takes the node code from the tree, not from the slot
    // it was called through.
    cgSetGenerator(EX_AFIL, gen<cgFileStatement>);
    cgSetGenerator(EX_ALTFILE, gen<cgFileStatement>);
    cgSetGenerator(EX_CFUNC, gen<cgCreateFunction>);
    cgSetGenerator(EX_CSYN, gen<cgCreateSynonym>);
    cgSetGenerator(EX_DSYN, gen<cgDropSynonym>);
    cgSetGenerator(EX_CHECK, gen<cgCheckStatement>);
    cgSetGenerator(EX_MOVEFO, gen<cgMoveFileObject>);
}
