// Per-database options by key name: connect options live on the
// connection, and every value is also kept in the database's section of
// qvdba.ini.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbutil/dbopt.h"
#include "plat/plwindir.h"
#include "ut/src/utcfg.h"

namespace {

// Read and replace calls hand this bare name to proc_file_open, while AppendSection builds the
// full path under plWinDir() itself, because it may have to create the file.
constexpr const char* DBA_FILE = "qvdba.ini";

// Key and default of a type 2 option. GetOptionValue copies the value into an 80-byte output, so a
// longer default would arrive cut.
struct TextOption {
    const char* key;
    const char* value;
};
// Defaults by type: a key listed here is found for type 2 only, so asking for BPrefix as an
// integer ends in -4.
const TextOption TextOptionTable[] = {
    {"WorkDir", ""},
    {"BPrefix", "Blob"},
};

struct IntegerOption {
    const char* key;
    SDWORD value;
};
// Used when qvdba.ini yields no value: without a stored BRowMax, GetOption answers 10.
const IntegerOption IntegerOptionTable[] = {
    {"InSysTbl", 0}, {"NoCache", 0},   {"BShow", 0},     {"BRowMax", 10},  {"BPreWord", 10},
    {"LockMode", 1}, {"TFactor", 100}, {"IFactor", 100}, {"BwsFrom", 1},   {"BwsCount", 50},
};

struct ConnectOption {
    const char* key;
    UWORD option;
};
// IsConnectOptionName returns 0 for "not a connect option", so no entry may carry option number 0.
// A key added here is no longer read from the file by GetOption.
const ConnectOption ConnectOptionTable[] = {
    {"DBMode", 1105},  {"JnlMode", 1106},  {"AutoCmt", SQL_AUTOCOMMIT},
    {"BwsMode", SQL_TXN_ISOLATION}, {"TimeOut", 1107}, {"CTimeOut", SQL_LOGIN_TIMEOUT},
};

// A key or a text with a line break would write lines of its own into the
// file.
bool HasLineBreak(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

// The section is missing (or the whole file): the section and the key are
// appended to the file, which is made in the Windows directory when it
// does not exist yet.
int AppendSection(const char* section, const char* key, int type, const void* value) {
    const std::string path = plWinDir() + PL_PATH_SEP + DBA_FILE;
    std::FILE* f = nullptr;
    bool needsBreak = false;
    struct stat st = {};
    // stat tells an existing file, which must keep its content, from an absent one, which mode w
    // may create empty.
    if (::stat(path.c_str(), &st) == 0) {
        if (::access(path.c_str(), W_OK) != 0) return ERR_OPTION;
        // Plain append mode could not read back the last byte, which the line-end test below
        // needs.
        f = std::fopen(path.c_str(), "a+");
        if (f == nullptr) return ERR_OPTION;
        // A last line without its line end would swallow the section line.
        if (st.st_size > 0 && std::fseek(f, -1, SEEK_END) == 0) needsBreak = std::fgetc(f) != '\n';
    } else {
        f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return ERR_OPTION;
    }
    // From here on ok short-circuits: after the first failed write nothing more is written, but
    // the file is still closed.
    bool ok = !needsBreak || std::fputs("\n", f) >= 0;
    ok = ok && std::fprintf(f, "[%s]\n", section) >= 0;
    if (type == OPTION_TYPE_INTEGER)
        ok = ok && std::fprintf(f, "%-8s = %ld\n", key, static_cast<long>(*static_cast<const SDWORD*>(value))) >= 0;
    else if (type == OPTION_TYPE_TEXT)
        ok = ok && std::fprintf(f, "%-8s = %s\n", key, static_cast<const char*>(value)) >= 0;
    else
        ok = ok && std::fprintf(f, "[%s]\n", section) >= 0;  // type 1 has no key line
    // A write that did not reach the file is a failure, not a success.
    const bool closed = std::fclose(f) == 0;
    // fclose flushes the buffer, so a full disk may show up only there; both results have to be
    // good.
    return ok && closed ? 0 : ERR_OPTION;
}

}  // namespace

// A 0 for type 1 says just that the file and the section could be opened. For the other types out
// must have room for 4 or 80 bytes.
int ReadDbaOption(const char* section, const char* key, int type, void* out) {
    // The range is tested before the pointers, so a bad type gives -2 even with a null section.
    if (type < OPTION_TYPE_INTEGER || type > OPTION_TYPE_TEXT) return ERR_OPTION_RANGE;
    if (section == nullptr || key == nullptr) return ERR_OPTION;
    ConfigFile cf = {};
    if (proc_file_open(&cf, DBA_FILE, section, "r") != 0) return ERR_OPTION;
    int rc = 0;
    if (type == OPTION_TYPE_INTEGER)
        rc = proc_get_para(&cf, nullptr, key, out, CFG_INT, 4);
    else if (type == OPTION_TYPE_TEXT)
        rc = proc_get_para(&cf, nullptr, key, out, CFG_TEXT, OPTION_TEXT_SIZE);
    // Type 1 reads no value: the output stays as it was.
    int closed = proc_file_close(&cf);
    // The file has been closed by now whatever the read returned, and a failed close turns a good
    // read into -4.
    return rc != 0 || closed != 0 ? ERR_OPTION : 0;
}

UWORD IsConnectOptionName(const char* key) {
    if (key == nullptr) return 0;
    for (const ConnectOption& o : ConnectOptionTable)
        if (std::strcmp(o.key, key) == 0) return o.option;
    return 0;
}

RETCODE GetOptionValue(OpenDatabase* db, const char* key, int type, void* out) {
    // A null key yields option 0 here and is turned away by the next check.
    if (const UWORD option = IsConnectOptionName(key); option != 0) {
        if (db == nullptr) return ERR_OPTION;
        return GetConnectOption(db->connection, option, out);
    }
    if (key == nullptr || out == nullptr) return ERR_OPTION;
    if (type == OPTION_TYPE_INTEGER) {
        for (const IntegerOption& o : IntegerOptionTable)
            if (std::strcmp(o.key, key) == 0) {
                *static_cast<SDWORD*>(out) = o.value;
                return 0;
            }
    } else if (type == OPTION_TYPE_TEXT) {
        for (const TextOption& o : TextOptionTable)
            if (std::strcmp(o.key, key) == 0) {
                CopyTruncated(static_cast<char*>(out), o.value, OPTION_TEXT_SIZE);
                return 0;
            }
    }
    return ERR_OPTION;
}

// Any failure of the file read, not just a missing key, leads to the built-in default. An
// out-of-range type therefore ends as -4 from GetOptionValue, not as the -2 of ReadDbaOption.
RETCODE GetOption(OpenDatabase* db, const char* section, const char* key, SWORD type, void* out) {
    if (IsConnectOptionName(key) == 0 && ReadDbaOption(section, key, type, out) == 0) return 0;
    return GetOptionValue(db, key, type, out);
}

RETCODE SetOption(OpenDatabase* db, const char* section, const char* key, SWORD type, const void* value) {
    if (section == nullptr || key == nullptr) return ERR_OPTION;
    if (const UWORD option = IsConnectOptionName(key); option != 0) {
        if (db == nullptr || value == nullptr) return ERR_OPTION;
        // Going through the unsigned type of the same width keeps a negative number from being
        // sign-extended in a wider word: -1 is passed as 0xFFFFFFFF.
        const auto v = static_cast<UPTRWORD>(static_cast<UDWORD>(*static_cast<const SDWORD*>(value)));
        // The connection comes first, so that a value the client refuses never gets into the file.
        if (const RETCODE rc = SetConnectOption(db->connection, option, v); rc != 0) return rc;
    }
    if (type < OPTION_TYPE_INTEGER || type > OPTION_TYPE_TEXT) return ERR_OPTION_RANGE;
    // Type 1 may come with a null value because neither write path below looks at it.
    if (type != OPTION_TYPE_NONE && value == nullptr) return ERR_OPTION;
    if (HasLineBreak(section) || HasLineBreak(key) ||
        (type == OPTION_TYPE_TEXT && HasLineBreak(static_cast<const char*>(value))))
        return ERR_OPTION_RANGE;

    ConfigFile cf = {};
    // Opening succeeds only when the section exists; otherwise AppendSection takes over.
    if (proc_file_open(&cf, DBA_FILE, section, "r+") == 0) {
        int rc = 0;
        if (type == OPTION_TYPE_INTEGER)
            rc = proc_insert(&cf, key, value, CFG_INT, 4);
        else if (type == OPTION_TYPE_TEXT)
            rc = proc_insert(&cf, key, value, CFG_TEXT, 0);
        const int closed = proc_file_close(&cf);
        return rc == 0 && closed == 0 ? 0 : ERR_OPTION;
    }
    proc_file_close(&cf);
    return AppendSection(section, key, type, value);
}

int CopyTruncated(char* dst, const char* src, std::size_t size) {
    if (src == nullptr) src = "";
    const std::size_t len = std::strlen(src);
    // With no room at all, the result still tells whether text was lost: 1 for "a", 0 for an empty
    // or null source.
    if (dst == nullptr || size == 0) return len > 0 ? 1 : 0;
    std::memset(dst, 0, size);
    // size is at least 1 here, so size - 1 cannot wrap. With size 6, "abcdefgh" gives n = 5 and
    // the result 1; the zero fill supplies the terminator.
    const std::size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(dst, src, n);
    return n < len ? 1 : 0;
}
