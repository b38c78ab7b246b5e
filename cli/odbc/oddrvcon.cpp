// SQLDriverConnect: the connection string's DSN, UID and PWD, the user and
// password of the database's section when the string gives no user, the
// login prompt when they are still missing and the caller allows it, the
// connect itself through SQLConnect and the completed string handed back.
#include "cli/odbc/oddrvcon.h"

#include <cstdio>
#include <cstring>

#include "cli/api/apierr.h"
#include "cli/include/qvapi.h"
#include "cli/net/netlogin.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "plat/pllogin.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

// The longest value taken from the string, the configuration file or the
// prompt; longer ones are cut.
constexpr int VALUE_LEN = PL_LOGIN_FIELD_LEN;
constexpr int COMPLETION_MAX = SQL_DRIVER_COMPLETE_REQUIRED;

// The data-source name lives on from call to call; it names no secret.
char gDataSource[VALUE_LEN + 1];

// The user and password of one call, and the completed string that repeats
// the password: all cleared when the call ends.
struct DriverTexts {
    char user[VALUE_LEN + 1];
    char password[VALUE_LEN + 1];
    char out[3 * VALUE_LEN + 32];
    DriverTexts() { std::memset(this, 0, sizeof *this); }
    ~DriverTexts() { netClearSecret(this, sizeof *this); }
    DriverTexts(const DriverTexts&) = delete;
    DriverTexts& operator=(const DriverTexts&) = delete;
};

// Copies the value of key ("DSN", "UID", "PWD") from the n bytes of the
// string into out (cut to 80 characters); false when the string has no
// such key. The string is read as "KEY=value" pairs split at ';', so that
// a value never counts as a key.
bool findValue(const char* s, std::size_t n, const char* key, char* out) {
    const std::size_t keyLen = std::strlen(key);
    std::size_t i = 0;
    while (i < n) {
        std::size_t end = i;
        while (end < n && s[end] != ';') ++end;
        if (end - i > keyLen && std::memcmp(s + i, key, keyLen) == 0 && s[i + keyLen] == '=') {
            const char* v = s + i + keyLen + 1;
            std::size_t len = end - (i + keyLen + 1);
            if (len > VALUE_LEN) len = VALUE_LEN;
            std::memcpy(out, v, len);
            out[len] = '\0';
            return true;
        }
        i = end + 1;
    }
    return false;
}

// The configured user of the section and its password when the string gave
// no user; true when the prompt is needed.
bool readConfigured(DriverTexts& t) {
    if (t.user[0] != '\0') return false;
    ConfigFile cf = {};
    bool needed = true;
    if (proc_file_open(&cf, nullptr, gDataSource, "r") == RTN_OK &&
        proc_get_para(&cf, nullptr, "DB_USRID", t.user, CFG_TEXT, VALUE_LEN + 1) == RTN_OK) {
        t.user[VALUE_LEN] = '\0';
        needed = proc_get_para(&cf, nullptr, "DB_PASWD", t.password, CFG_TEXT, VALUE_LEN + 1) != RTN_OK;
        if (needed) std::memset(t.password, 0, sizeof t.password);
        t.password[VALUE_LEN] = '\0';
    } else {
        t.user[0] = '\0';
    }
    proc_file_close(&cf);
    return needed;
}

int driverConnect(HDBC hdbc, HdbcBlock* d, CDCB* c, void* hwnd, const UCHAR* in, SWORD inLen, UCHAR* out, SWORD outMax,
                  SWORD* outLen, UWORD completion, RETCODE* connected) {
    apiClearError(c);
    // A lost connection may connect again, as with SQLConnect.
    if (apiSessionOpen(d->session)) return API_POST(c, ERR_SESSION_EXISTED, d->session, 0, 0);
    if (outMax < 0 || (inLen < 0 && inLen != SQL_NTS)) return API_POST(c, ERR_INV_BUFFER_LEN, inLen, outMax, 0);
    if (completion > COMPLETION_MAX) return API_POST(c, ERR_INV_DRIVER_COMPLETION, completion, 0, 0);

    const char* s = reinterpret_cast<const char*>(in);
    std::size_t n = 0;
    if (s != nullptr) n = inLen == SQL_NTS ? std::strlen(s) : strnlen(s, static_cast<std::size_t>(inLen));
    DriverTexts t;
    char dsn[VALUE_LEN + 1] = {};
    if (findValue(s, n, "DSN", dsn)) std::memcpy(gDataSource, dsn, sizeof dsn);
    findValue(s, n, "UID", t.user);
    findValue(s, n, "PWD", t.password);

    const bool prompt = readConfigured(t);
    if (prompt && completion != SQL_DRIVER_NOPROMPT &&
        !LoginDlgProc(hwnd, gDataSource, t.user, t.password))
        return API_POST(c, ERR_DIALOG_FAIL, 0, 0, 0);

    // The names go upper-cased; the password keeps its case, as SQLConnect
    // keeps it.
    apiUpperAscii(gDataSource);
    apiUpperAscii(t.user);
    *connected = SQLConnect(hdbc, reinterpret_cast<UCHAR*>(gDataSource), SQL_NTS,
                            reinterpret_cast<UCHAR*>(t.user), SQL_NTS, reinterpret_cast<UCHAR*>(t.password), SQL_NTS);
    if (*connected != SQL_SUCCESS && *connected != SQL_SUCCESS_WITH_INFO) return RTN_OK;

    const int len = std::snprintf(t.out, sizeof t.out, "DSN=%s;UID=%s;PWD=%s;", gDataSource, t.user, t.password);
    bool cut = false;
    SWORD copied = 0;
    if (out != nullptr) {
        std::size_t m = static_cast<std::size_t>(len);
        if (m + 1 > static_cast<std::size_t>(outMax)) {
            cut = true;
            m = outMax > 0 ? static_cast<std::size_t>(outMax) - 1 : 0;
        }
        if (outMax > 0) {
            std::memcpy(out, t.out, m);
            out[m] = '\0';
        }
        copied = static_cast<SWORD>(m);
    }
    if (outLen != nullptr) *outLen = copied;
    if (cut) {
        CDCB* now = apiCdcbOf(d->cdcb);
        return API_POST(now != nullptr ? now : c, ERR_DATA_TRUNCATED, len, outMax, 0);
    }
    return RTN_OK;
}

}  // namespace

void apiUpperAscii(char* text) {
    for (; text != nullptr && *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

const char* apiDriverDataSource() { return gDataSource; }

extern "C" {

RETCODE SQLDriverConnect(HDBC hdbc, void* hwnd, UCHAR* szConnStrIn, SWORD cbConnStrIn, UCHAR* szConnStrOut,
                         SWORD cbConnStrOutMax, SWORD* pcbConnStrOut, UWORD fDriverCompletion) {
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    RETCODE connected = SQL_SUCCESS;
    const int code = driverConnect(hdbc, d, c, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                   pcbConnStrOut, fDriverCompletion, &connected);
    // SQLConnect stored its own code and diagnostic: its failure and its
    // warning stand unless the output string was cut.
    if (code == RTN_OK && connected != SQL_SUCCESS) return connected;
    return apiDbcReturn(d, d->cdcb, code);
}

}  // extern "C"
