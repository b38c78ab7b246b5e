// The connect request and the session's configuration.
#include "sql/sv/svconn.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "sql/ex/exfn.h"
#include "sql/pl/plan.h"
#include "sql/sca/scaconn.h"
#include "sql/sv/svci.h"
#include "sql/sv/svend.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svhooks.h"
#include "sql/sv/svmain.h"
#include "sql/sv/svsec.h"
#include "sql/sv/svtran.h"
#include "sql/svi/svistmt.h"
#include "ut/src/utcfg.h"
#include "ut/src/utdate.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utlike.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

// Answers a connect request by creating, starting or joining a database, and loads the session's
// settings from the configuration file. svConnectRequest reads the login body, picks one of three
// sequences and sends one reply. Each sequence reports its results through Sequence, where a code
// of 100 or more ends it, and notes in EngineSide what it has done to the engine. On failure the
// request uses those notes to undo the work; on success it commits and reads the formats. The
// character-set flag belongs to the thread, while the built-in list and the optimizer settings
// belong to the whole process.
constexpr const char* kSource = "svconn";

// The character-set code of the session whose request runs on this thread.
thread_local bool tSingleByte = false;

// Registered once for the process by svReadSessionFormats, so the choice has to come from the
// thread's flag; svUseSessionCharset sets it for the session that runs on the thread.
int likeOfSession(const char* text, int textLength, const char* pattern, int patternLength, int escape) {
    return tSingleByte ? utLikeMatch(text, textLength, pattern, patternLength, escape)
                       : utLikeMatchDbcs(text, textLength, pattern, patternLength, escape);
}

// The built-in declarations compiled into the engine, unless a test
// installs others.
const char* const* gBuiltins = BuiltinFunctionDeclarations;
// Belongs to gBuiltins and changes only together with it; svBuiltinList reads that many entries.
int gBuiltinCount = BUILTIN_DECLARATION_COUNT;

// The steps of a connect sequence: the first failure is recorded into the
// reply and ends the sequence; a warning is kept for the reply.
struct Sequence {
    SDCB* s;
    // The latest result from 1 to 99. A later 0 does not clear it: results 5, 0 leave 5, and
    // results 5, 7 leave 7.
    int warning = 0;
    bool failed = false;
    // Returns false only for 100 and above, so a caller can leave its sequence at once; warnings
    // let it go on.
    bool step(int r, int line) {
        if (r >= 100) {
            svSetError(&s->reply, s, r, line, kSource, 0, 0, 0);
            failed = true;
            return false;
        }
        if (r > 0) warning = r;
        return true;
    }
    // Records a failure found by this layer itself, with up to two values for the message. Unlike
    // step it returns nothing, so the caller must leave on its own.
    void fail(int code, int line, int v1 = 0, int v2 = 0) {
        svSetError(&s->reply, nullptr, code, line, kSource, v1, v2, 0);
        failed = true;
    }
};

// What the connect has done on the engine side, to be undone on failure.
struct EngineSide {
    // Set by the create and start sequences; on failure the engine is then shut down.
    bool started = false;
    // Set only when joining a running database; on failure just this connection is dropped and the
    // engine runs on.
    bool connected = false;
    // The isolation is put back after success as well as after failure.
    bool isolationSet = false;
    // The function registry exists and must be freed if a later step fails.
    bool registry = false;
};

// Stores the table's code for a format name. A name that is not found leaves the slot as it was.
void setFormat(std::int16_t* slot, const DtFormatRow* table, const char* value) {
    std::int32_t code = -1;
    // One byte longer than the longest name and zeroed, so the copy is terminated even when the
    // name fills it.
    char copy[SV_FORMAT_NAME + 1] = {};
    std::memcpy(copy, value, strnlen(value, SV_FORMAT_NAME));
    char* unquoted = copy;
    // A quoted value is looked up without its quotes first; if that finds nothing, the raw value
    // is tried next.
    if (copy[0] == '\'' && utUnquote(&unquoted) == 0) utFindFormat(table, unquoted, &code);
    if (code < 0) utFindFormat(table, value, &code);
    if (code >= 0) *slot = static_cast<std::int16_t>(code);
}

const char* const kUserFuncView =
    "CREATE VIEW SYSTEM.SYSUSERFUNCVIEW (MODE, FILE_NAME, FUNC_NAME, RETURN_TYPE, NUM_OF_PARAMETER, PARAMETER) AS "
    "SELECT MODE, FILE_NAME, FUNC_NAME, SQLSDT2NAME(RETURN_TYPE), NUM_COL, SQLUDFPARAM(PARAMETER, NUM_COL) "
    "FROM SYSTEM.SYSUSERFUNC";
// The unqualified name leads to the view, so a plain SYSUSERFUNC shows type names and parameters
// in readable form rather than the stored columns.
const char* const kUserFuncSynonym = "CREATE SYNONYM SYSUSERFUNC FOR SYSTEM.SYSUSERFUNCVIEW";

// The create sequence.
void createDatabase(Sequence& q, EngineSide& side, const LoginBody& login) {
    SDCB* s = q.s;
    std::int32_t conId = 0;
    const int started = ciStartForConnect(s->rb, login.database, "SYSADM", &conId);
    if (!q.step(started, __LINE__)) return;
    // Set right after the start succeeds, so that a failure in a later step shuts the engine down
    // again.
    side.started = true;
    s->engineSessionId = conId;
    // Taken from the start's own result, because a later warning may replace the one kept in q.
    const bool canGrow = started != WAR_SYS_TS_ON_RAW;
    RB* rb = s->rb;
    // The start left its results in these words of the block; another request placed before this
    // line could overwrite them.
    if (!q.step(scaCreateCatalog(s, rb->iWord1, rb->iWord2, rb->iWord3, canGrow ? 1 : 0, rb->nCol), __LINE__)) return;
    // The tables come before the views: SYSDOMAINVIEW and SYSSYNONYMVIEW select from tables made
    // here.
    if (!q.step(svRunAsSystem(s, CatalogTableStatements), __LINE__)) return;
    if (!q.step(scaInitFuncDomainSynonym(s), __LINE__)) return;
    if (!q.step(svRunAsSystem(s, CatalogViewStatements), __LINE__)) return;
    if (!q.step(svSetupSecurity(s, login.database), __LINE__)) return;
    // The result is not looked at, so an unreadable configuration file does not stop the creation.
    svReadLibraryDir(s, login.database);
    const int reg = svCreateRegistry(s);
    if (!q.step(reg, __LINE__)) return;
    side.registry = true;
    // Four extra places: the function view, its synonym, the COMMIT and the closing null.
    std::vector<const char*> listC(static_cast<std::size_t>(gBuiltinCount) + 4, nullptr);
    svBuiltinList(listC.data(), static_cast<int>(listC.size()));
    // The functions are a convenience of the new database: their failure
    // is a warning, never the connect's end.
    char keep[SV_USER_LEN];
    // svRunAsSystem leaves SYSADM as the user name, so the name is saved here and put back after
    // the call.
    std::memcpy(keep, s->userName, SV_USER_LEN);
    const int c = svRunAsSystem(s, listC.data());
    // An unsecured database keeps its default user.
    std::memcpy(s->userName, keep, SV_USER_LEN);
    // An earlier warning takes precedence over the one about the functions.
    if (c != 0 && q.warning == 0) q.warning = ERR_LOAD_LIB_WARNING;
}

// The steps after the login check that the connect and start sequences share.
void afterLogin(Sequence& q, EngineSide& side, const LoginBody& login) {
    SDCB* s = q.s;
    // Runs only after the login check has passed; a failure in this sequence leaves the rest of
    // the session's tables unloaded.
    if (!q.step(secLoadAuthTables(s), __LINE__)) return;
    if (!q.step(scaInitFuncDomainSynonym(s), __LINE__)) return;
    svReadLibraryDir(s, login.database);
    const int reg = svCreateRegistry(s);
    if (!q.step(reg, __LINE__)) return;
    side.registry = true;
    // The registry's answer replaces an earlier warning, 0 included.
    q.warning = reg;
}

// The login check; the password leaves the body only for the check.
int checkLogin(SDCB* s, LoginBody& login) {
    const int r = scaCheckLogin(s, login.user, login.password);
    // Wiped whether the check passed or not; nothing after this may rely on login.password.
    netClearSecret(login.password, sizeof login.password);
    return r;
}

void connectRunning(Sequence& q, EngineSide& side, LoginBody& login) {
    SDCB* s = q.s;
    std::int32_t conId = 0;
    if (!q.step(ciConnect(s->rb, login.database, login.user, &conId), __LINE__)) return;
    // Noted before any further step, so that a refused login also releases the engine connection.
    side.connected = true;
    s->engineSessionId = conId;
    // Must precede the login check and the table loading, which run under this setting;
    // svConnectRequest puts it back to 0.
    if (!q.step(ciset(s->rb, SV_ENGINE_ISOLATION, 2, 0, nullptr), __LINE__)) return;
    side.isolationSet = true;
    if (!q.step(checkLogin(s, login), __LINE__)) return;
    afterLogin(q, side, login);
}

void startDatabase(Sequence& q, EngineSide& side, LoginBody& login) {
    SDCB* s = q.s;
    std::int32_t conId = 0, scanId = 0;
    if (!q.step(cistart(s->rb, login.database, login.user, &conId, 2, &scanId), __LINE__)) return;
    side.started = true;
    s->engineSessionId = conId;
    // Only a failure is passed to step, so a warning from this call is not kept for the reply,
    // unlike in connectRunning.
    const int iso = ciset(s->rb, SV_ENGINE_ISOLATION, 2, 0, nullptr);
    if (iso >= 100) {
        q.step(iso, __LINE__);
        return;
    }
    side.isolationSet = true;
    if (!q.step(checkLogin(s, login), __LINE__)) return;
    // With the security switch on, a user without DBA privilege may not start the database. The
    // engine is already up by now, and the failure makes svConnectRequest shut it down. With the
    // switch at 0 a passed login is enough.
    if (s->userBlock->securitySwitch != 0 && svCheckPrivilege(s, SV_PRIV_DBA) != 0) {
        q.fail(ERR_NO_START_PRI, __LINE__);
        return;
    }
    afterLogin(q, side, login);
}

}  // namespace

// Run in this order when a database is created: each index follows its table, the commit comes
// last, and the null ends the list.
const char* const CatalogTableStatements[] = {
    "CREATE TABLE SYSTEM.SYSUSERFUNC (MODE SMALLINT NOT NULL, NUM_COL SMALLINT NOT NULL, FILE_NAME CHAR(18) NOT NULL, "
    "FUNC_NAME CHAR(18) NOT NULL, RETURN_TYPE CHAR(14) NOT NULL, PARAMETER CHAR(112) NOT NULL)",
    "CREATE UNIQUE INDEX FUNC_NAME ON SYSTEM.SYSUSERFUNC (FUNC_NAME)",
    "CREATE TABLE SYSTEM.SYSDOMAIN (DOMAIN_NAME CHAR(18) NOT NULL, DOMAIN_OWNER CHAR(8) NOT NULL, ASCII_DEF CHAR(32), "
    "BIN_DEF BINARY(32), BIN_DEF_LEN SMALLINT, DATA_TYPE SMALLINT NOT NULL, DATA_LEN SMALLINT NOT NULL, PRECISION SMALLINT, "
    "SCALE SMALLINT, CONSTRAINT LONG VARCHAR, RESERVE1 LONG VARBINARY, FUNC_DEF SMALLINT, TYPE_NAME CHAR(18) NOT NULL)",
    "CREATE UNIQUE INDEX DOMAIN_NAME ON SYSTEM.SYSDOMAIN (DOMAIN_NAME)",
    "CREATE TABLE SYSTEM.SYSSYNONYM (SNAME CHAR(18) NOT NULL, OWNER CHAR(8) NOT NULL, TV_NAME CHAR(18) NOT NULL, "
    "TV_OWNER CHAR(8) NOT NULL)",
    "CREATE UNIQUE INDEX SNAME ON SYSTEM.SYSSYNONYM (SNAME)",
    // Stored commands: the text and the tree image each lie behind a 20-byte
    // long-value reference, in the column itself up to 1000 bytes.
    "CREATE TABLE SYSTEM.SYSCOMMAND (CMD_NAME CHAR(18) NOT NULL, CMD_OWNER CHAR(8) NOT NULL, "
    "CMD_TEXT BINARY(1020) NOT NULL, CMD_TREE BINARY(1020) NOT NULL)",
    "CREATE UNIQUE INDEX CMD_NAME ON SYSTEM.SYSCOMMAND (CMD_NAME, CMD_OWNER)",
    "CREATE TABLE SYSTEM.SYSCMDAUTH (CMD_NAME CHAR(18) NOT NULL, CMD_OWNER CHAR(8) NOT NULL, "
    "GRANTEE CHAR(8) NOT NULL)",
    "CREATE UNIQUE INDEX CMD_GRANTEE ON SYSTEM.SYSCMDAUTH (CMD_NAME, CMD_OWNER, GRANTEE)",
    "COMMIT WORK",
    nullptr,
};

// Yields two list entries, a view and a synonym that gives the view the base table's name.
// SV_VIEW("SYSLOCKVIEW", "SYSLOCK", "*") selects everything from SYSTEM.SYSLOCK into the view, and
// a plain SYSLOCK then means SYSTEM.SYSLOCKVIEW. The arguments must be string literals, because
// they are joined at compile time.
#define SV_VIEW(view, base, cols) "CREATE VIEW SYSTEM." view " AS SELECT " cols " FROM SYSTEM." base, \
                                  "CREATE SYNONYM " base " FOR SYSTEM." view
// The SYSTABLE view is written out because it needs a WHERE clause: it leaves out rows that have
// TABLE_VIEW 2 and are also owned by SYSTEM.
const char* const CatalogViewStatements[] = {
    "CREATE VIEW SYSTEM.SYSTABLEVIEW AS SELECT TABLE_NAME, TABLE_OWNER, TABLE_TYPE, LOCKMODE, CACHEMODE, TS_NAME, "
    "TABLE_OID, NUM_COL, NUM_INDEX, NUM_PAGE, NUM_ROW, AVERAGE_LENGTH, CONSTRAINT, FILLFACTOR, SERIAL_COL_ID, "
    "SERIAL_START_NO, REMARKS FROM SYSTEM.SYSTABLE WHERE TABLE_VIEW != 2 OR TABLE_OWNER != 'SYSTEM'",
    "CREATE SYNONYM SYSTABLE FOR SYSTEM.SYSTABLEVIEW",
    SV_VIEW("SYSCOLUMNVIEW", "SYSCOLUMN",
            "COLUMN_NAME, TABLE_NAME, TABLE_OWNER, COLUMN_ORDER, NULLABLE, TYPE_NAME, PRECISION, SCALE, RADIX, ASCII_DEF, "
            "CONSTRAINT, REMARKS"),
    SV_VIEW("SYSINDEXVIEW", "SYSINDEX",
            "INDEX_NAME, TABLE_NAME, TABLE_OWNER, UNIQUE, NUM_COL, NUM_PAGE, NUM_LEVEL, NUM_LEAF, DIST_KEY, NUM_PAGE_KEY, "
            "CLSTR_COUNT"),
    SV_VIEW("SYSTABLESPACEVIEW", "SYSTABLESPACE", "TS_NAME, TS_TYPE, NUM_FILES, NUM_PAGES, NUM_FREE_PAGES"),
    SV_VIEW("SYSFILEVIEW", "SYSFILE", "FILE_NAME, FILE_TYPE, TS_NAME, FILE_NPAGES, RAWDEV_OFFSET"),
    SV_VIEW("SYSFOREIGNKEYVIEW", "SYSFOREIGNKEY", "FK_TBL_NAME, PK_TBL_NAME, FK_TBL_OWNER, PK_TBL_OWNER, FK_NAME"),
    SV_VIEW("SYSVIEWDATAVIEW", "SYSVIEWDATA", "VIEW_NAME, VIEW_OWNER, STATUS, VIEW_DEFINITION"),
    SV_VIEW("SYSINFOVIEW", "SYSINFO", "*"),
    SV_VIEW("SYSUSERVIEW", "SYSUSER", "*"),
    SV_VIEW("SYSLOCKVIEW", "SYSLOCK", "*"),
    SV_VIEW("SYSWAITVIEW", "SYSWAIT", "*"),
    SV_VIEW("SYSFILEOBJVIEW", "SYSFILEOBJ", "FILE_TYPE, SHARE, FILE_NAME"),
    SV_VIEW("SYSDOMAINVIEW", "SYSDOMAIN", "DOMAIN_NAME, DOMAIN_OWNER, ASCII_DEF, TYPE_NAME, DATA_LEN, PRECISION, SCALE, CONSTRAINT"),
    SV_VIEW("SYSSYNONYMVIEW", "SYSSYNONYM", "*"),
    "COMMIT WORK",
    nullptr,
};
#undef SV_VIEW

// Keeps the pointer without copying, so the texts must outlive their use. A null list or a count
// of 0 or less leaves no built-in declarations.
void svSetBuiltinDeclarations(const char* const* texts, int count) {
    gBuiltins = texts;
    gBuiltinCount = texts != nullptr && count > 0 ? count : 0;
}

int svBuiltinList(const char** out, int room) {
    constexpr std::string_view kDecl = "CREATE BUILTIN FUNCTION";
    int n = 0;
    auto add = [&](const char* t) {
        // The last place is kept for the closing null: with room 3, two statements are taken and
        // later ones are dropped.
        if (n < room - 1) out[n++] = t;
    };
    // Only texts that begin with the exact declaration words are taken; null entries and shorter
    // texts are passed over.
    for (int k = 0; k < gBuiltinCount; ++k)
        if (gBuiltins[k] != nullptr && std::string_view(gBuiltins[k]).substr(0, kDecl.size()) == kDecl) add(gBuiltins[k]);
    // A synonym needs its view first.
    add(kUserFuncView);
    add(kUserFuncSynonym);
    add("COMMIT");
    // The returned count leaves out this closing null.
    if (room > 0) out[n] = nullptr;
    return n;
}

// Runs the statements under the SYSTEM name. Afterwards the user is SYSADM whatever it was before,
// on failure too, so a caller that needs the old name must save it.
int svRunAsSystem(SDCB* s, const char* const* texts) {
    // User names are blank-padded to a fixed length and are not terminated strings.
    std::memcpy(s->userName, "SYSTEM  ", SV_USER_LEN);
    const int r = sviRunStatements(s, texts);
    std::memcpy(s->userName, "SYSADM  ", SV_USER_LEN);
    return r;
}

// Affects the calling thread only, so it has to be called on the thread that will run the
// session's request. A null session selects the double-byte matching.
void svUseSessionCharset(const SDCB* s) {
    tSingleByte = s != nullptr && s->singleByte != 0;
}

void svReadSessionFormats(SDCB* s, const char* database) {
    ConfigFile cf{};
    // Without a readable configuration file the session keeps the formats and character set it
    // has.
    if (proc_file_open(&cf, nullptr, database, "r") != 0) return;
    struct Key {
        const char* name;
        int kind;
        int slot;
        const DtFormatRow* table;
    };
    const Key keys[] = {
        {"DB_DAIFM", CFG_TEXT, SDCB_FMT_DATE_IN, DateFormatTable},
        {"DB_DAOFM", CFG_TEXT, SDCB_FMT_DATE_OUT, DateFormatTable},
        {"DB_TMIFM", CFG_LINE, SDCB_FMT_TIME_IN, TimeFormatTable},
        {"DB_TMOFM", CFG_LINE, SDCB_FMT_TIME_OUT, TimeFormatTable},
    };
    for (const Key& k : keys) {
        // Zeroed anew for each key, so a short value does not keep the tail of the previous one.
        char value[SV_FORMAT_NAME + 1] = {};
        if (proc_get_para(&cf, nullptr, k.name, value, k.kind, sizeof value) == 0) setFormat(&s->formats[k.slot], k.table, value);
    }
    std::int32_t code = 1;
    if (proc_get_para(&cf, nullptr, "DB_LCODE", &code, CFG_INT, 4) == 0) {
        // DB_LCODE 0 means single-byte characters and any other number double-byte. When the key
        // is missing this block is skipped and the flag stays as it is.
        s->singleByte = code == 0 ? 1 : 0;
        // LIKE prefixes of the optimizer follow the latest connection's code.
        PlDoubleByte = code == 0 ? 0 : 1;
        // One routine for the process, which follows the running session's
        // code; a second registration is refused and changes nothing.
        utSetPageGetFn0(likeOfSession);
    }
    // The nested loop's reads are estimated under the buffer pool the
    // database really has: with a pool that holds the inner table and its
    // index, the probes of a nested loop read each page once, not once per
    // outer row as a 20-page buffer would have it.
    std::int32_t nBufs = 0;
    // Holds for the whole process, so the last successful connect that names a pool size decides.
    // Zero and negative values are ignored.
    if (proc_get_para(&cf, nullptr, "DB_NBUFS", &nBufs, CFG_INT, 4) == 0 && nBufs > 0) PlBufferPages = nBufs;
    proc_file_close(&cf);
}

// Puts the library directory into session memory. Returns 0 when the key is missing or empty and
// then leaves libraryDir alone; only a file that cannot be opened or a lack of memory is an error.
int svReadLibraryDir(SDCB* s, const char* database) {
    ConfigFile cf{};
    int rc = proc_file_open(&cf, s->errText, database, "r");
    if (rc != 0) return rc;
    char dir[SV_LIBRARY_DIR] = {};
    rc = proc_get_para(&cf, nullptr, "DB_LBDIR", dir, CFG_TEXT, sizeof dir);
    proc_file_close(&cf);
    if (rc != 0 || dir[0] == '\0') return 0;
    void* m = nullptr;
    const std::size_t n = strnlen(dir, sizeof dir);
    // Session-level memory, because the path is used beyond this request; one byte more than the
    // text for its closing zero.
    if (utHeapAlloc(s->heap, HEAP_LVL_SESSION, static_cast<std::int32_t>(n + 1), &m, nullptr) != 0) return ERR_OUT_OF_MEMORY;
    std::memcpy(m, dir, n + 1);
    s->libraryDir = static_cast<char*>(m);
    return 0;
}

int svConnectRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    NetArmed armed(block);
    // Body and login are declared outside the try block so that the handler at the end can wipe
    // them too.
    unsigned char body[SV_LOGIN_BODY_MAX] = {};
    LoginBody login{};
    try {
        svClearReply(&s->reply);
        svResetStmtError(s);
        if (svSessionConnected(s)) {
            // A second login on a working session: nothing of it reaches the
            // engine, whose connection the session still holds; the session
            // ends, and its end lets that connection go.
            svSetError(&s->reply, nullptr, ERR_CON_EXIST, __LINE__, kSource, 0, 0, 0);
            block->sessionEnded = 1;
            return svSendReply(block, &s->reply);
        }
        s->engineSessionId = -1;
        Sequence q{s};
        EngineSide side;

        const int length = h->w1;
        // Checked before anything is read, because body has room for SV_LOGIN_BODY_MAX bytes and
        // no more.
        if (length < SV_LOGIN_BODY_MIN || length > SV_LOGIN_BODY_MAX) {
            // The body is passed over so that nothing of it is read as a
            // request; the session ends.
            if (length > 0) netmulSkip(block, length);
            q.fail(ERR_SQL_INTERNAL, __LINE__, length);
        } else {
            netmulGet(block, body, nullptr, length);
            netUnpackLoginBody(&login, body, length);
            // The raw bytes hold the password too and are no longer needed once unpacked.
            netClearSecret(body, sizeof body);
            // Compared only after the body has been read, so a client with another protocol
            // version gets its refusal with no login bytes left waiting to be taken for a request.
            if (h->e != SV_PROTOCOL_VERSION) q.fail(ERR_VER_NOT_COMP, __LINE__, SV_PROTOCOL_VERSION, h->e);
        }
        if (!q.failed && h->w3 == NET_LOGIN_IN_PROCESS) {
            const int hook = svEnterHook();
            if (hook != 0) q.fail(hook, __LINE__);
        }
        if (!q.failed) {
            // Any nonzero w3 sets this option, while the hook above is called for
            // NET_LOGIN_IN_PROCESS only.
            if (h->w3 != 0)
                s->optionWord = static_cast<std::uint16_t>(s->optionWord | SDCB_OPT_IN_PROCESS);
            else
                s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_IN_PROCESS);
            // The key of the database's passwords, before any password is
            // looked at.
            q.step(svReadPasswordKey(s, login.database), __LINE__);
        }
        if (!q.failed) {
            // Two values are named; any other w2 starts the database.
            if (h->w2 == SV_CONNECT_CREATE) {
                // The system option and the creating mark cover createDatabase alone. It reports
                // failure by returning, so both are taken back on that path as well.
                s->optionWord = static_cast<std::uint16_t>(s->optionWord | SDCB_OPT_SYSTEM);
                s->creating = 1;
                createDatabase(q, side, login);
                s->creating = 0;
                s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
            } else if (h->w2 == SV_CONNECT_RUNNING) {
                connectRunning(q, side, login);
            } else {
                startDatabase(q, side, login);
            }
        }
        // checkLogin wipes the password only when it is reached; this covers creation and
        // sequences that failed earlier.
        netClearSecret(login.password, sizeof login.password);
        if (!q.failed) s->reply.header.code = static_cast<std::int16_t>(q.warning);
        // Comes before the undo steps, while the engine connection still exists. After an earlier
        // failure the result is ignored, so the reply keeps the first error.
        if (side.isolationSet) {
            const int r = ciset(s->rb, SV_ENGINE_ISOLATION, 0, 0, nullptr);
            if (r >= 100 && !q.failed) q.step(r, __LINE__);
        }
        if (!q.failed) {
            const int r = svCommitTran(s);
            // The higher code goes into the reply: a warning 5 outlasts a commit warning 3, and a
            // commit warning 7 would replace it. From 100 on the connect fails and is undone
            // below.
            if (r > s->reply.header.code) {
                if (r >= 100)
                    q.step(r, __LINE__);
                else
                    s->reply.header.code = static_cast<std::int16_t>(r);
            }
        }
        if (q.failed) {
            // The registry goes first, then the engine side: shut down if this request started it,
            // otherwise disconnected if it only joined.
            if (side.registry) svFreeRegistry(s);
            if (side.started)
                cishut(s->rb);
            else if (side.connected)
                ciDisconnect(s->rb, s->engineSessionId);
            s->engineSessionId = 0;
            block->sessionEnded = 1;
            // A session number of 0 goes with the error; a successful connect sends the session's
            // own id here.
            s->reply.header.a = 0;
        } else {
            // Read only once the connect has fully succeeded, because it also changes optimizer
            // settings shared by the whole process.
            svReadSessionFormats(s, login.database);
            s->reply.header.a = s->sessionId;
            s->ended = 0;   // a session of its own begins on the block
        }
        netClearSecret(&login, sizeof login);
        return svSendReply(block, &s->reply);
    } catch (const NetTransportFailure& failure) {
        // The transport can fail while the body is being read, before the wipe above was reached.
        netClearSecret(body, sizeof body);
        netClearSecret(&login, sizeof login);
        block->sessionEnded = 1;
        // No reply is sent, as the connection itself failed. The code noted in the block is
        // preferred, and the exception's own is used when that is 0.
        return block->error.code != 0 ? block->error.code : failure.code;
    }
}
