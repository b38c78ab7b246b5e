// Request kinds 7 (set cursor name), 19 (set statement option) and 20 (get
// statement option): the names of a session's statements kept unique, and
// the options the engine keeps per statement: the plan dump (1104, 1105),
// the last inserted row (1101, 1102) and the journal files of an
// incremental backup (1103).
#include <cstring>

#include "cli/net/netmul.h"
#include "sql/cg/cgdcl.h"
#include "sql/cg/exnode.h"
#include "sql/ex/exdml.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svci.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svsqlreq.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// Serves the cursor name and the per-statement options. Each request entry hands its work function
// to svStatementFrame, and the work function reads the statement, header and body from the frame
// and fills the reply. The get side reports what earlier requests left in the statement: its root
// node decides whether the insert and journal options apply, and the plan text comes from the last
// compile. The plan option stored here is read back by svsCompileText when it sets the plan length
// word.
constexpr const char* kSource = "svstmtopt";

int setCursorNameWork(SvFrame* f) {
    SCMD* st = f->stmt;
    char name[SV_NAME_LEN];
    netmulGet(f->block, name, nullptr, SV_NAME_LEN);
    SDCB* s = f->session;
    // The whole search precedes the store, so a refused name leaves the old one in place.
    for (int i = 0; i < SV_MAX_STMTS; ++i) {
        const SCMD* other = s->stmts[i];
        // The statement itself is skipped, so setting its present name again is accepted.
        if (other == nullptr || other == st) continue;
        if (std::memcmp(other->cursorName, name, SV_NAME_LEN) == 0)
            return svSetError(st, nullptr, ERR_DUPLICATE_CURSOR, __LINE__, kSource, st->stmtId, other->stmtId, 0);
    }
    // The stored form is blank-padded: C1 followed by a null becomes C1 and blanks, and bytes
    // after the null are dropped. A name without a null is taken at full length.
    const void* nul = std::memchr(name, 0, SV_NAME_LEN);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : SV_NAME_LEN;
    std::memset(st->cursorName, ' ', SV_NAME_LEN);
    std::memcpy(st->cursorName, name, n);
    return 0;
}

int setStmtOptionWork(SvFrame* f) {
    // Only the low 16 bits count: 0x10001 stores 1, 0x10000 stores 0.
    if (f->header->w1 == SV_OPT_PLAN) f->stmt->planOption = static_cast<std::int16_t>(f->header->e & 0xFFFF);
    return 0;
}

// The answer when the statement's root is missing or of a kind the option doesn't apply to; the
// option number goes along as the error's value.
int notAtThisTime(SvFrame* f, int line) {
    return svSetError(f->stmt, nullptr, ERR_OPT_INV_AT_TIME, line, kSource, f->header->w1, 0, 0);
}

// Option 1103: the journal files that the incremental backup statement
// named for copying, from the database's DB_JNFIL list.
int journalFiles(SvFrame* f) {
    SCMD* st = f->stmt;
    const ex_t* root = st->rootNode;
    ReplyHeader& reply = f->reply->header;
    if (root == nullptr) return notAtThisTime(f, __LINE__);
    if (root->exTyp == EX_ENDBKUPD) {
        reply.flags |= NET_FLAG_EXTRA;
        return 0;
    }
    // This check is what permits the cast to ExIncBackupNode below.
    if (root->exTyp != EX_BEGINCB && root->exTyp != EX_BEGINCBTO) return notAtThisTime(f, __LINE__);
    const auto* node = reinterpret_cast<const ExIncBackupNode*>(root);
    // The engine's words: the first file index, the last, the backup id and
    // the number of files.
    const auto first = static_cast<std::int32_t>(node->words[0]);
    const auto third = static_cast<std::int32_t>(node->words[2]);
    const auto count = static_cast<std::int32_t>(node->words[3]);
    char dbName[CI_SHOW_TEXT] = {};
    std::int32_t word = 0;
    int rc = cishow(st->session->rb, 13, &word, nullptr, dbName);
    if (rc != 0) return svSetError(st, st->session, rc, __LINE__, kSource, 13, 0, 0);
    // Ends the text inside the buffer even if it was filled completely, since it is used as a file
    // name next.
    dbName[CI_SHOW_TEXT - 1] = 0;
    ConfigFile cf{};
    rc = proc_file_open(&cf, nullptr, dbName, "r");
    if (rc != 0) {
        proc_file_close(&cf);
        return svSetError(st, nullptr, rc, __LINE__, kSource, 0, 0, 0);
    }
    // Zeroed, so that the first slot left unfilled reads as empty and ends the count below.
    char names[CFG_MAX_JNFIL][NET_TABLE_NAME_LEN] = {};
    char errText[CFG_ERRTEXT_SIZE] = {};
    rc = proc_get_para(&cf, errText, "DB_JNFIL", names, CFG_JNFIL, 0);
    proc_file_close(&cf);
    if (rc != 0) {
        svSetError(st, nullptr, rc, __LINE__, kSource, 0, 0, 0);
        // The reader's text goes through "%s", so a percent sign in it isn't taken as a format.
        svFormatErrorText(st, "%s", errText);
        return rc;
    }
    int n = 0;
    while (n < CFG_MAX_JNFIL && names[n][0] != '\0') ++n;
    // The engine names at most as many files as the database has; a count
    // outside that, or a list that names none, answers no entry.
    const int entries = n > 0 && count > 0 && count <= CFG_MAX_JNFIL ? count : 0;
    const std::int32_t bytes = NET_TABLE_NAME_LEN * entries;
    if (entries > 0) {
        void* p = nullptr;
        // The reply piece points at this memory, so the names can't stay in the local array;
        // request memory outlasts this function.
        rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, static_cast<std::size_t>(bytes), &p, &st->tmhp);
        if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, bytes, 0, 0);
        auto* out = static_cast<char*>(p);
        for (int i = 0; i < entries; ++i) {
            // The files form a ring: with n = 3, first = 2 and three entries the indexes are 2, 0,
            // 1. Unsigned arithmetic keeps the index within 0 to n - 1 even for a negative first.
            const int at = static_cast<int>((static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(i)) %
                                            static_cast<std::uint32_t>(n));
            std::memcpy(out + NET_TABLE_NAME_LEN * i, names[at], NET_TABLE_NAME_LEN);
        }
        f->addPiece(out, bytes);
    }
    // Set only after the allocation has succeeded, so an error reply carries neither the flag nor
    // the counts.
    reply.flags |= NET_FLAG_EXTRA;
    reply.a = entries;
    reply.b = bytes;
    reply.c = third;
    return 0;
}

int getStmtOptionWork(SvFrame* f) {
    SCMD* st = f->stmt;
    ReplyHeader& reply = f->reply->header;
    const ex_t* root = st->rootNode;
    switch (f->header->w1) {
    case SV_OPT_INSERT_WORD:
        if (root == nullptr || root->exTyp != EX_INSERT) return notAtThisTime(f, __LINE__);
        reply.a = static_cast<std::int32_t>(st->insertWord);
        return 0;
    case SV_OPT_INSERTED_ROW:
        if (root == nullptr || root->exTyp != EX_INSERT) return notAtThisTime(f, __LINE__);
        reply.flags |= NET_FLAG_EXTRA;
        reply.b = static_cast<std::int32_t>(sizeof(OID));
        // The piece points at the OID in the root node itself, which must stay until the reply is
        // sent.
        f->addPiece(&static_cast<const ExInsertNode*>(root)->ntid, static_cast<std::int32_t>(sizeof(OID)));
        return 0;
    case SV_OPT_JOURNAL_FILES:
        return journalFiles(f);
    case SV_OPT_PLAN:
        reply.a = st->planOption;
        return 0;
    case SV_OPT_PLAN_TEXT:
        reply.flags |= NET_FLAG_EXTRA;
        // No plan text and an empty one answer alike: the flag is set, b is 0 and no piece is
        // added.
        reply.b = st->planText != nullptr ? static_cast<std::int32_t>(std::strlen(st->planText)) : 0;
        if (reply.b > 0) f->addPiece(st->planText, reply.b);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int svSetCursorNameRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, setCursorNameWork);
}

int svSetStmtOptionRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, setStmtOptionWork);
}

int svGetStmtOptionRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, getStmtOptionWork);
}
