// SQLConnect: the argument checks, the configured user and password, the
// sharing of one CDCB by the connection handles of one database, user and
// password, and the login with the options sent after it.
#include "cli/odbc/odconn.h"

#include <cstring>

#include "cli/api/apierr.h"
#include "cli/api/apilost.h"
#include "cli/api/apiopt.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/utcfg.h"
#include "ut/src/utdate.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

constexpr int FORMAT_NAME_SIZE = 41;  // 40 characters and the terminator

// The texts of one connect; the password is cleared when they go.
struct LoginTexts {
    // Each field has room for its limit plus a terminator. The constructor zeroes the object, so
    // copying at most the limit into a field leaves it terminated.
    char db[API_DBNAME_LEN + 1];
    char user[API_USER_LEN + 1];
    char password[API_PASSWORD_LEN + 1];
    LoginTexts() { std::memset(this, 0, sizeof *this); }
    // Runs on each way out of the owning function, early error returns included, so no return path
    // has to clear the password itself.
    ~LoginTexts() { netClearSecret(password, sizeof password); }
    LoginTexts(const LoginTexts&) = delete;
    LoginTexts& operator=(const LoginTexts&) = delete;
};

// The settings a login reads from the database's section, with the values
// that stand when a key is missing.
struct ConnSettings {
    bool opened = false;
    std::int32_t loginTimeout = 5;
    std::int32_t lockTimeout = 5;
    std::int32_t autocommit = 1;
    std::int32_t cursorCommit = 1;
    std::int16_t keepInt = 0;
};

class Section {
public:
    explicit Section(const char* database) { open_ = proc_file_open(&cf_, nullptr, database, "r") == RTN_OK; }
    ~Section() { proc_file_close(&cf_); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    bool open() const { return open_; }
    // False when the section is not open or the key cannot be read. Callers read into a local and
    // copy it on success alone, so a failed read leaves their default standing.
    bool read(const char* key, void* out, int kind, int size) {
        return open_ && proc_get_para(&cf_, nullptr, key, out, kind, size) == RTN_OK;
    }

private:
    ConfigFile cf_{};
    bool open_ = false;
};

// The user and password that the section supplies when the call gave none.
void readLoginDefaults(Section& sec, char* user, char* password) {
    // The password comes first because its test looks at the user as the call gave it; with the
    // user filled in first, the configured password would not be read. Two empty texts take both
    // keys, an empty user with a password takes the user alone, and a user with an empty password
    // takes nothing.
    if (user[0] == '\0' && password[0] == '\0') {
        char p[API_PASSWORD_LEN + 1] = {};
        if (sec.read("DB_PASWD", p, CFG_TEXT, sizeof p)) std::memcpy(password, p, sizeof p);
        netClearSecret(p, sizeof p);
    }
    if (user[0] == '\0') {
        char u[API_USER_LEN + 1] = {};
        if (sec.read("DB_USRID", u, CFG_TEXT, sizeof u)) std::memcpy(user, u, sizeof u);
    }
}

// Values are not range-checked here: a lock timeout of -7 is sent as it stands, and the engine's
// refusal becomes code 79. Without wantsLoginTimeout the 5 stays in loginTimeout and the caller
// does not use it.
ConnSettings readSettings(Section& sec, bool wantsLoginTimeout) {
    ConnSettings s;
    s.opened = sec.open();
    if (!s.opened) return s;
    std::int32_t v = 0;
    if (wantsLoginTimeout && sec.read("DB_CTIMO", &v, CFG_INT, 4)) s.loginTimeout = v;
    if (sec.read("DB_LTIMO", &v, CFG_INT, 4)) s.lockTimeout = v;
    if (sec.read("DB_ATCMT", &v, CFG_INT2, 4)) s.autocommit = v;
    if (sec.read("DB_CBMOD", &v, CFG_INT, 4)) s.cursorCommit = v;
    std::int16_t k = 0;
    if (sec.read("DB_KPINT", &k, CFG_INT, 2)) s.keepInt = k;
    return s;
}

// The length of an argument text: -3 measures it (an absent text is empty).
int textLength(const UCHAR* text, SWORD length) {
    // Tested before the length, so a null user with length 5 counts as empty.
    if (text == nullptr) return 0;
    if (length == SQL_NTS) return static_cast<int>(strnlen(reinterpret_cast<const char*>(text), 0x7FFF));
    return length;
}

bool badLength(SWORD length) { return length < 0 && length != SQL_NTS; }

// Cuts src to size - 1 bytes and zeroes the rest of the field, which sameSecret relies on because
// it also compares the bytes behind the terminator. dst is cleared before src is read, so the two
// must not overlap.
void copyText(char* dst, std::size_t size, const char* src) {
    std::memset(dst, 0, size);
    const std::size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    if (n > 0) std::memcpy(dst, src, n);
}

// The options a login sends: the format words, then the configured values
// that differ from the engine's defaults. 79 when one is refused.
int sendLoginOptions(CDCB* c, const ConnSettings& s) {
    struct Item {
        int option;
        std::int32_t value;
        bool send;
    };
    // The format word is packed at this point, so the CDCB's words must be final before the call.
    const Item items[] = {
        {API_OPT_FORMATS, apiPackFormats(c), true},
        {API_OPT_LOCK_TIMEOUT, s.lockTimeout, s.lockTimeout != 5},
        {API_OPT_AUTOCOMMIT, s.autocommit, s.autocommit != 1},
        {API_OPT_CURSOR_COMMIT, s.cursorCommit, s.cursorCommit != 1},
    };
    int result = RTN_OK;
    for (const Item& it : items) {
        if (!it.send) continue;
        const int rc = apiSetConnectOption(c, it.option, static_cast<std::uint32_t>(it.value));
        // A lost session ends the loop at once; a mere refusal is remembered and the remaining
        // options are still sent.
        if (c->sessionId == API_SESSION_LOST) return rc;
        if (rc >= NET_CODE_FAILURE) result = ERR_CONN_OPT_SET_FAIL;
    }
    return result;
}

int connect(HdbcBlock* d, CDCB* c, UCHAR* szDSN, SWORD cbDSN, UCHAR* szUID, SWORD cbUID, UCHAR* szAuthStr,
            SWORD cbAuthStr) {
    apiClearError(c);
    // A handle marked API_SESSION_LOST passes this test and may log in again.
    if (apiSessionOpen(d->session)) return API_POST(c, ERR_SESSION_EXISTED, d->session, 0, 0);
    if (badLength(cbDSN) || badLength(cbUID) || badLength(cbAuthStr) || szDSN == nullptr)
        return API_POST(c, ERR_INV_BUFFER_LEN, cbDSN, cbUID, cbAuthStr);
    const int dl = textLength(szDSN, cbDSN), ul = textLength(szUID, cbUID), pl = textLength(szAuthStr, cbAuthStr);
    if (dl == 0) return API_POST(c, ERR_INV_DBNAME, dl, 0, 0);
    if (dl > API_DBNAME_LEN) return API_POST(c, ERR_EXCEED_MAX_DBNAME, dl, 0, 0);
    if (ul > API_USER_LEN) return API_POST(c, ERR_EXCEED_MAX_USRNAME, ul, 0, 0);
    if (pl > API_PASSWORD_LEN) return API_POST(c, ERR_EXCEED_MAX_PWD, pl, 0, 0);

    LoginTexts t;
    // A given length may end inside the text, so no terminator is copied: "db1xyz" with length 3
    // gives "DB1", ended by the zeroes already in t.
    std::memcpy(t.db, szDSN, static_cast<std::size_t>(dl));
    // apiFindShared compares names with strcmp, so upper-casing here is what lets "mydb" and
    // "MyDB" share a session.
    utStrUpper(t.db, t.db, dl);
    if (ul > 0) std::memcpy(t.user, szUID, static_cast<std::size_t>(ul));
    if (pl > 0) std::memcpy(t.password, szAuthStr, static_cast<std::size_t>(pl));
    {
        // The defaults are filled in before the search, so a call without a user is matched
        // against the names that an earlier login really used.
        Section sec(t.db);
        readLoginDefaults(sec, t.user, t.password);
    }

    CDCB* shared = nullptr;
    int rc = apiFindShared(d, t.db, t.user, t.password, &shared);
    if (rc != RTN_OK) return rc;
    CDCB* use = c;
    if (shared != nullptr) {
        // Reached when user and password already match. Joining a running session cannot start or
        // create the database, so modes 1 and 2 are refused before the handle is changed.
        if (c->connectMode != NET_CONNECT_PLAIN) return API_POST(c, ERR_ENG_START, c->connectMode, 0, 0);
        // The own CDCB waits as a spare until this handle leaves the shared one.
        c->nextSpare = c->env->spares;
        c->env->spares = c;
        c->boundHandles = 0;
        d->cdcb = shared;
        ++shared->boundHandles;
        d->session = shared->sessionId;
        use = shared;
        rc = RTN_OK;
    } else {
        // The marker replaces the user after the search, which therefore still compared the
        // caller's name. apiConnect stores it in the CDCB, where later searches recognise it.
        if (c->connectMode == NET_CONNECT_CREATE) copyText(t.user, sizeof t.user, API_CREATE_MARKER);
        rc = apiConnect(c, t.db, t.user, t.password);
        // Codes below NET_CODE_FAILURE, such as 79 for a refused option, still leave the handle
        // connected.
        if (rc >= NET_CODE_FAILURE) return rc;
        d->session = c->sessionId;
    }
    ++use->liveConnects;
    return rc;
}

// Equal texts of the CDCB's field size, every byte compared.
bool sameSecret(const char* a, const char* b, std::size_t n) {
    // Differing bits are gathered and stay set: 'w' against 'x' is 0x77 ^ 0x78 = 0x0F, which later
    // equal bytes cannot clear. Both fields must be zero-padded, or equal passwords could compare
    // as different.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

int apiFindShared(HdbcBlock* hdbc, const char* database, const char* user, const char* password, CDCB** out) {
    *out = nullptr;
    CDCB* own = hdbc->cdcb;
    EnvRecord* env = hdbc->henv != nullptr ? hdbc->henv->env : nullptr;
    if (env == nullptr) return RTN_OK;
    char pw[API_PASSWORD_LEN + 1] = {};
    copyText(pw, sizeof pw, password);
    int rc = RTN_OK;
    for (HdbcBlock* d = env->conns; d != nullptr; d = d->next) {
        if (d->mark != HDBC_MARK || !apiSessionOpen(d->session)) continue;
        CDCB* c = apiCdcbOf(d->cdcb);
        // Both session words are checked, so a CDCB marked lost is passed over even if the
        // handle's word still reads open.
        if (c == nullptr || !apiSessionOpen(c->sessionId)) continue;
        if (std::strcmp(c->dbName, database) != 0) continue;
        // Tested before the user, so the same refusal comes back whatever user was given.
        if (std::strcmp(c->user, API_CREATE_MARKER) == 0) {
            rc = API_POST(own, ERR_ENG_NOT_STR, 0, 0, 0);
        } else if (std::strcmp(c->user, user) != 0) {
            rc = API_POST(own, ERR_CANNOT_CONN_TWICE, 0, 0, 0);
        } else if (!sameSecret(c->password, pw, sizeof pw)) {
            rc = API_POST(own, ERR_CONN_INV_PWD, 0, 0, 0);
        } else {
            *out = c;
        }
        // The first connected CDCB of the database settles the outcome, sharing or refusal.
        // Leaving by break and not by return lets the password copy be cleared below.
        break;
    }
    netClearSecret(pw, sizeof pw);
    return rc;
}

void apiReadFormats(CDCB* c, const char* database) {
    struct Key {
        const char* name;
        int kind;
        const DtFormatRow* table;
        std::int16_t* word;
    };
    const Key keys[] = {
        {"DB_DAIFM", CFG_TEXT, DateFormatTable, &c->dateIn},
        {"DB_DAOFM", CFG_TEXT, DateFormatTable, &c->dateOut},
        {"DB_TMIFM", CFG_LINE, TimeFormatTable, &c->timeIn},
        {"DB_TMOFM", CFG_LINE, TimeFormatTable, &c->timeOut},
    };
    Section sec(database);
    if (!sec.open()) return;
    for (const Key& k : keys) {
        char value[FORMAT_NAME_SIZE] = {};
        if (!sec.read(k.name, value, k.kind, sizeof value)) continue;
        char* name = value;
        // When unquoting fails, the name goes back to the whole text, quote included, and is
        // looked up like that.
        if (name[0] == '\'' && utUnquote(&name) != 0) name = value;
        std::int32_t code = -1;
        if (utFindFormat(k.table, name, &code) == RTN_OK && code >= 0) *k.word = static_cast<std::int16_t>(code);
    }
}

int apiConnect(CDCB* c, const char* database, const char* user, const char* password) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    int rc = stateCheck(c, SQL_API_SQLCONNECT);
    if (rc != RTN_OK) return rc;
    // Statements left on the ring by a lost connection go before a new login.
    rc = apiDiscardAllStmts(c);
    if (rc != RTN_OK) return rc;

    LoginTexts t;
    copyText(t.user, sizeof t.user, user);
    copyText(t.password, sizeof t.password, password);
    ConnSettings s;
    {
        Section sec(database);
        readLoginDefaults(sec, t.user, t.password);
        s = readSettings(sec, c->loginTimeout == 0);
    }
    // Zero means that no timeout was set on the CDCB. Once filled in, a nonzero value also serves
    // later logins, and the key is not read again while it stands.
    if (c->loginTimeout == 0) c->loginTimeout = static_cast<std::int16_t>(s.loginTimeout);
    c->opt1127 = s.keepInt;

    std::int32_t session = 0;
    const int login = netConnect(c->msg, database, t.user, t.password, &session, c->connectMode, c->loginTimeout);
    if (login < 0) return API_POST(c, ERR_CANT_CON_SRV, login, 0, 0);  // the engine library did not load
    if (login >= NET_CODE_FAILURE) {
        apiTakeNetError(c, login);
        return login;
    }
    // The session id must be in place before the option calls below, whose requests carry it. The
    // stored texts are the ones the login used, configured values included, because apiFindShared
    // compares with them.
    c->sessionId = session;
    copyText(c->dbName, sizeof c->dbName, database);
    copyText(c->user, sizeof c->user, t.user);
    copyText(c->password, sizeof c->password, t.password);

    std::int32_t packed = 0;
    // The engine's word is unpacked first, the section's names then override single words, and
    // sendLoginOptions sends back the combination. Another order would lose the configured formats
    // or send stale ones.
    rc = apiGetConnectOption(c, API_OPT_FORMATS, &packed);
    if (c->sessionId == API_SESSION_LOST) return rc;
    if (rc < NET_CODE_FAILURE) apiUnpackFormats(c, static_cast<std::uint32_t>(packed));
    apiReadFormats(c, database);
    rc = sendLoginOptions(c, s);
    if (c->sessionId == API_SESSION_LOST) return rc;
    // The larger code is reported: a login code of 0 and 79 from the options give 79.
    const int result = login > rc ? login : rc;
    stateNext(c, SQL_API_SQLCONNECT, result);
    return result;
}

extern "C" {

RETCODE SQLConnect(HDBC hdbc, UCHAR* szDSN, SWORD cbDSN, UCHAR* szUID, SWORD cbUID, UCHAR* szAuthStr,
                   SWORD cbAuthStr) {
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    const int code = connect(d, c, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
    // d->cdcb is read again because a sharing connect has replaced it, and c may by now be a
    // parked spare.
    return apiDbcReturn(d, d->cdcb, code);
}

}  // extern "C"
