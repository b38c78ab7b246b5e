// Stored command execution: the row a CREATE COMMAND stores.
#include "sql/ex/excmd.h"

#include <cstring>
#include <vector>

#include "sql/cg/cgcmd.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exmain.h"
#include "sql/ex/rtextree.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/excmd";

// The value into a reference field of room bytes: behind the reference when
// it fits the inline limit, else as a long value of SYSCOMMAND in the
// statement's blob group (kept or deleted with the statement's result).
int putValue(SCMD* st, const SysCatRow& t, const unsigned char* data, std::int32_t length, unsigned char* field,
             int room) {
    LongValueHeader h{};
    h.length = length;
    h.tableId = t.tbId;
    if (length <= CG_CMD_INLINE_MAX) {
        if (EX_LONG_HEADER_LEN + length > room) return ERR_SQL_INTERNAL;
        h.blobId = exLongInlineId();
        exLongEncode(h, field);
        if (length > 0) std::memcpy(field + EX_LONG_HEADER_LEN, data, static_cast<std::size_t>(length));
        return 0;
    }
    unsigned char tid[16];
    oidEncode(t.tbId, tid);
    std::memcpy(tid + OID_SIZE, t.tbVer, 8);
    const int rc = exPutLong(st->session, tid, data, &h, &st->longValueCbId);
    if (rc > 99) return rc;
    exLongEncode(h, field);
    return 0;
}

int store(SCMD* st, ExCommandNode* c) {
    SDCB* s = st->session;
    if (scaInitCommandTables(s) != 0) return svSetError(st, nullptr, ERR_INVALID_TABLE, __LINE__, kSource, 0, 0, 0);
    std::vector<unsigned char> image;
    int rc = rtWriteImage(st, c, &image);
    if (rc != 0) return rc;
    const SysCatRow& t = *scaSysRow(s, SCA_SYSCOMMAND);
    const int textAt = scaColumnOffset(t, 3), treeAt = scaColumnOffset(t, 4);
    if (t.nCol < 4 || textAt < 0 || treeAt < 0) return svSetError(st, nullptr, ERR_INVALID_TABLE, __LINE__, kSource, t.nCol, 0, 0);
    std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
    scaPutBytes(row.data(), t, 1, c->cmdName, CG_CMD_NAME_LEN);
    scaPutBytes(row.data(), t, 2, c->cmdOwner, CG_CMD_OWNER_LEN);
    rc = putValue(st, t, reinterpret_cast<const unsigned char*>(c->sqlStr), c->szSqlStr, row.data() + textAt,
                  scaColumnLen(t, 3));
    if (rc == 0)
        rc = putValue(st, t, image.data(), static_cast<std::int32_t>(image.size()), row.data() + treeAt,
                      scaColumnLen(t, 4));
    if (rc == 0) {
        OID at{};
        rc = scaInsertSysRow(s, SCA_SYSCOMMAND, &at, row.data());
    }
    return rc > 99 ? svSetError(st, s, rc, __LINE__, kSource, 0, 0, 0) : 0;
}

}  // namespace

int exOpenStoreCommand(SCMD* st, ex_t* node) {
    int r = 0;
    {
        ExStmtBracket bracket(st);
        r = bracket.close(store(st, static_cast<ExCommandNode*>(node)));
    }
    // A text or image stored in the blob file stays only with the row.
    const int f = exFreeLongs(st->session, r, &st->longValueCbId);
    if (f > r) return svSetError(st, st->session, f, __LINE__, kSource, r, 0, 0);
    return r;
}

void exInstallCommandStatements() {
    cgInstallCommandGenerators();
    exSetHandlers(EX_STCMD, ExHandlers{exOpenStoreCommand, nullptr, nullptr, nullptr});
}
