// Stored command generation: CREATE COMMAND and EXECUTE.
#include "sql/cg/cgcmd.h"

#include <cstring>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgkeyint.h"
#include "sql/cg/premain.h"
#include "sql/ex/exlong.h"
#include "sql/ex/rtextree.h"
#include "sql/lx/lxnode.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuild.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/cgcmd";

[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

// An engine or catalog code: its record is taken over from the request block.
[[noreturn]] void failEngine(SCMD* st, int code, int line) {
    svSetError(st, st->session, code, line, kSource, 0, 0, 0);
    svRaiseError(st, code);
}

// The command's name and its owner (the current user when the statement
// names none) from a qualified name.
void commandName(SCMD* st, const pn_t* qualified, char* name, char* owner) {
    cgkey::copyName(st, name, pnChild(qualified, 0), CG_CMD_NAME_LEN);
    if (pnChild(qualified, 1) != nullptr) cgkey::copyName(st, owner, pnChild(qualified, 1), CG_CMD_OWNER_LEN);
    else cgkey::currentUser(st, owner);
}

bool sameUser(const char* a, const char* b) { return secSameName8(a, b); }

// The catalog rows of the stored-command tables, filled on first use; a
// database without the tables has no commands.
void commandTables(SCMD* st) {
    if (scaInitCommandTables(st->session) != 0) fail(st, ERR_INVALID_TABLE, __LINE__);
}

// The value behind a 20-byte reference at field: inline up to the limit,
// else read from the blob file. room is what the row holds behind field.
void readValue(SCMD* st, const unsigned char* field, int room, std::vector<unsigned char>* out) {
    const LongValueHeader h = exLongDecode(field);
    if (h.length < 0) fail(st, ERR_SQL_INTERNAL, __LINE__, h.length);
    out->resize(static_cast<std::size_t>(h.length));
    if (h.length <= CG_CMD_INLINE_MAX) {
        if (EX_LONG_HEADER_LEN + h.length > room) fail(st, ERR_SQL_INTERNAL, __LINE__, h.length);
        if (h.length > 0) std::memcpy(out->data(), field + EX_LONG_HEADER_LEN, static_cast<std::size_t>(h.length));
        return;
    }
    SDCB* s = st->session;
    std::int32_t handle = 0, got = 0;
    std::int32_t at = 0;
    while (at < h.length) {
        const int rc = exGetLong(s, h, out->data() + at, h.length - at, &got, at, &handle);
        if (rc > 99 || got <= 0) {
            if (handle != 0) exFreeLong(s, &handle);
            if (rc > 99) failEngine(st, rc, __LINE__);
            fail(st, ERR_SQL_INTERNAL, __LINE__, at, h.length);
        }
        at += got;
    }
    const int rc = exFreeLong(s, &handle);
    if (rc > 99) failEngine(st, rc, __LINE__);
}

// The values of EXECUTE name (v, ...) as the parameter area of the
// command's nparm parameters, kept with the statement: each a constant, NULL
// or DEFAULT (a function's name is not a value here). The statement then
// describes no parameters of its own.
void commandValues(SCMD* st, const pn_t* values, int nparm) {
    int n = 0;
    for (const pn_t* v = values; v != nullptr; v = v->next) ++n;
    if (n > nparm) fail(st, ERR_TOO_MANY_INSERT_VALUE, __LINE__, n, nparm);
    if (n < nparm) fail(st, ERR_TOO_FEW_PARAM_NUM, __LINE__, n, nparm);
    constexpr int kEntry = 8;
    std::vector<unsigned char> area(static_cast<std::size_t>(kEntry) * (n + 1), 0);
    lePut32(area.data() + 4, static_cast<std::uint32_t>(area.size()));
    SDCB* s = st->session;
    QtBuild qb{};
    qtInitBuild(&qb, st, s->userName, 0, nullptr);
    int i = 1;
    for (const pn_t* v = values; v != nullptr; v = v->next, ++i) {
        std::int16_t type = SDT_DEFAULT;
        const unsigned char* bytes = nullptr;
        int len = 0;
        if (v->kind == TK_FUNCTION) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, i);
        if (v->kind != TK_DEFAULT) {
            qn_t* q = nullptr;
            qtBuildValue(&qb, v, nullptr, &q);
            if (q != nullptr && q->nTyp == q_NULL) {
                type = SDT_NULL;
            } else if (q != nullptr && q->nTyp == q_CONST) {
                const auto* k = static_cast<const qnConst*>(q);
                type = k->tl.type;
                bytes = k->value;
                len = k->tl.len > 0 ? k->tl.len : 0;
                if (type == SDT_CHR || type == SDT_BIN)
                    while (len > 0 && bytes[len - 1] == '\0') --len;
                if (type != SDT_INT && type != SDT_FLT && type != SDT_DEC && type != SDT_CHR && type != SDT_BIN &&
                    type != SDT_DATE && type != SDT_TIME && type != SDT_TIMESTAMP)
                    fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, i, type);
            } else {
                fail(st, ERR_SQL_UNIMPLEMENT, __LINE__, i);
            }
        }
        if (len > 0) area.insert(area.end(), bytes, bytes + len);
        lePut16(area.data() + kEntry * i, static_cast<std::uint16_t>(type));
        lePut32(area.data() + kEntry * i + 4, static_cast<std::uint32_t>(area.size()));
    }
    void* mem = nullptr;
    if (utHeapAlloc(s->heap, HEAP_LVL_CMD, area.size(), &mem, &st->exhp) != 0)
        fail(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(area.size()));
    std::memcpy(mem, area.data(), area.size());
    st->commandParams = static_cast<const unsigned char*>(mem);
    st->commandParamsLength = static_cast<std::int32_t>(area.size());
}

}  // namespace

void cgCreateCommand(SCMD* st, pn_t* node, ex_t** root, const char* text, std::int32_t length) {
    SDCB* s = st->session;
    if (secSecurityOn(s)) {
        const int rc = secCheckPrivilege(s, nullptr, nullptr, 0, 0, PRIV_RESOURCE);
        if (rc != 0) fail(st, rc, __LINE__);
    }
    char name[CG_CMD_NAME_LEN], owner[CG_CMD_OWNER_LEN];
    commandName(st, pnChild(node, 0), name, owner);
    // A command belongs to the user who stores it.
    if (!sameUser(owner, s->userName)) fail(st, ERR_NO_RESRC_PRI, __LINE__);
    if (length < 0 || length > 0xFFFE) fail(st, ERR_SQL_INTERNAL, __LINE__, length);

    // The statement is compiled from a copy of its own, as any statement.
    void* mem = nullptr;
    if (utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(length) + 1, &mem, &st->tmhp) != 0)
        fail(st, ERR_OUT_OF_MEMORY, __LINE__, length + 1);
    auto* body = static_cast<char*>(mem);
    if (length > 0) std::memcpy(body, text, static_cast<std::size_t>(length));
    body[length] = '\0';
    CompileArea* ca = st->compileArea;
    ca->paramCount = 0;
    ca->params = nullptr;
    preParse(st, body);
    ex_t* kid = nullptr;
    st->rootNode = nullptr;
    preCompile(st, lxState(st)->root, body, length);
    kid = st->rootNode;
    if (kid == nullptr) fail(st, ERR_SQL_INTERNAL, __LINE__);
    // A command that runs another would keep that one's tree as it stands
    // now, without the values its EXECUTE gave: refused, not run as nothing.
    if (kid->exTyp == EX_EXCMD) fail(st, ERR_SQL_UNIMPLEMENT, __LINE__);

    const int nparm = ca->paramCount > 0 && ca->params != nullptr ? ca->paramCount : 0;
    const std::size_t textAt = sizeof(ExCommandNode);
    const std::size_t parmAt = (textAt + static_cast<std::size_t>(length) + 1 + 7) & ~std::size_t{7};
    const std::size_t size = parmAt + sizeof(SvParamDesc) * static_cast<std::size_t>(nparm);
    mem = nullptr;
    if (utHeapAlloc(s->heap, HEAP_LVL_CMD, size, &mem, &st->exhp) != 0) fail(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(size));
    auto* c = static_cast<ExCommandNode*>(mem);
    std::memset(c, 0, size);
    c->exTyp = EX_STCMD;
    c->szSqlStr = static_cast<std::uint16_t>(length);
    c->nparm = static_cast<std::int16_t>(nparm);
    std::memcpy(c->cmdName, name, CG_CMD_NAME_LEN);
    std::memcpy(c->cmdOwner, owner, CG_CMD_OWNER_LEN);
    c->sqlStr = reinterpret_cast<char*>(c) + textAt;
    std::memcpy(c->sqlStr, body, static_cast<std::size_t>(length) + 1);
    if (nparm > 0) {
        c->parmDesc = reinterpret_cast<SvParamDesc*>(reinterpret_cast<unsigned char*>(c) + parmAt);
        std::memcpy(c->parmDesc, ca->params, sizeof(SvParamDesc) * static_cast<std::size_t>(nparm));
    }
    c->exKid = kid;
    // The parameters are the command's: CREATE COMMAND itself takes none.
    ca->paramCount = 0;
    ca->params = nullptr;
    // A tree the image cannot keep (one that carries a password) is refused
    // now rather than when the command is stored.
    std::vector<unsigned char> image;
    const int rc = rtWriteImage(st, c, &image);
    if (rc != 0) svRaiseError(st, rc);
    *root = c;
}

void cgExecuteCommand(SCMD* st, pn_t* node, ex_t** root, const char*, std::int32_t) {
    SDCB* s = st->session;
    char name[CG_CMD_NAME_LEN], owner[CG_CMD_OWNER_LEN];
    commandName(st, pnChild(node, 0), name, owner);
    commandTables(st);

    char pred[SCA_PRED_TEXT] = {};
    int rc = scaAddCond(pred, 1, name, CG_CMD_NAME_LEN);
    if (rc == 0) rc = scaAddCond(pred, 2, owner, CG_CMD_OWNER_LEN);
    if (rc != 0) fail(st, rc, __LINE__);
    const SysCatRow* t = scaSysRow(s, SCA_SYSCOMMAND);
    std::vector<unsigned char> row(static_cast<std::size_t>(t->rowLen));
    OID at{};
    int found = 0;
    rc = scaProbeSysTable(s, SCA_SYSCOMMAND, pred, &at, row.data(), &found);
    if (rc > 99) failEngine(st, rc, __LINE__);
    if (found == 0) {
        svFormatErrorText2(st, ": %.*s", CG_CMD_NAME_LEN, name);
        fail(st, ERR_INVALID_TABLE, __LINE__);
    }
    if (!sameUser(owner, s->userName)) {
        char grant[SCA_PRED_TEXT] = {};
        rc = scaAddCond(grant, 1, name, CG_CMD_NAME_LEN);
        if (rc == 0) rc = scaAddCond(grant, 2, owner, CG_CMD_OWNER_LEN);
        if (rc == 0) rc = scaAddCond(grant, 3, s->userName, CG_CMD_OWNER_LEN);
        if (rc != 0) fail(st, rc, __LINE__);
        const SysCatRow* a = scaSysRow(s, SCA_SYSCMDAUTH);
        std::vector<unsigned char> arow(static_cast<std::size_t>(a->rowLen));
        OID aAt{};
        rc = scaProbeSysTable(s, SCA_SYSCMDAUTH, grant, &aAt, arow.data(), &found);
        if (rc > 99) failEngine(st, rc, __LINE__);
        if (found == 0) fail(st, ERR_NO_RESRC_PRI, __LINE__);
    }
    const int treeAt = scaColumnOffset(*t, 4);
    if (treeAt < 0 || scaColumnLen(*t, 4) < EX_LONG_HEADER_LEN) fail(st, ERR_SQL_INTERNAL, __LINE__);
    std::vector<unsigned char> image;
    readValue(st, row.data() + treeAt, scaColumnLen(*t, 4), &image);
    ex_t* loaded = rtLoadImage(st, image.data(), static_cast<std::int32_t>(image.size()));
    if (loaded->exTyp != EX_STCMD) fail(st, ERR_SQL_INTERNAL, __LINE__, loaded->exTyp);
    auto* c = static_cast<ExCommandNode*>(loaded);
    if (c->exKid == nullptr) fail(st, ERR_SQL_INTERNAL, __LINE__);
    CompileArea* ca = st->compileArea;
    if (const pn_t* values = pnChild(node, 1)) {
        commandValues(st, values, c->nparm);
    } else if (c->nparm > 0) {
        ca->paramCount = c->nparm;
        ca->params = c->parmDesc;
    }
    c->exTyp = EX_EXCMD;
    *root = c;
}

void cgInstallCommandGenerators() {
    cgSetGenerator(EX_STCMD, cgCreateCommand);
    cgSetGenerator(EX_EXCMD, cgExecuteCommand);
}
