// Reader of the configuration file. The file is one a user edits, so every
// line, token and number is checked before use.
#include "ut/src/utcfg.h"

#include <cstring>
#include <string>
#include <string_view>

#include "plat/plfile.h"
#include "plat/plwindir.h"
#include "ut/src/utcfgln.h"
#include "ut/src/utdate.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterrno.h"

using namespace cfgln;

namespace {

// Used when the caller gives no file name; like any other name it is looked for in the directory
// from plWinDir.
constexpr const char* kDefaultFile = "qvconfig.ini";

// A decimal integer: optional sign and digits only; anything else, or a
// number beyond 32 bits, is refused.
bool parseInt(std::string_view s, std::int64_t* out) {
    std::size_t i = 0;
    bool neg = false;
    // Either sign is stepped over, but only a minus sets neg.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    // Refuses an empty text and a sign with nothing after it.
    if (i == s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // The check runs after each digit, so v is at most 4294967295 before the next
        // multiplication and the 64-bit sum cannot overflow, however long the text is. The range
        // of the caller's integer is checked later, in fitsSize.
        if (v > 4294967295LL) return false;
    }
    *out = neg ? -v : v;
    return true;
}

// Whether v can be stored in an integer of size bytes (either signedness,
// so that a caller reading it unsigned gets it back); 4 bytes take the i32 range.
bool fitsSize(std::int64_t v, int size) {
    // One byte takes both -1 and 255, which share a bit pattern, but not 256. Sizes other than 1
    // and 2 are treated as 4.
    switch (size) {
    case 1: return v >= -128 && v <= 255;
    case 2: return v >= -32768 && v <= 65535;
    default: return v >= INT32_MIN && v <= INT32_MAX;
    }
}

// The casts keep the low bits, so -1 in one byte is stored as 0xFF. The range must have been
// checked with fitsSize before. The bytes are copied because out may be unaligned.
void storeInt(void* out, std::int64_t v, int size) {
    if (size == 1) {
        auto b = static_cast<std::uint8_t>(v);
        std::memcpy(out, &b, 1);
    } else if (size == 2) {
        auto h = static_cast<std::uint16_t>(v);
        std::memcpy(out, &h, 2);
    } else {
        auto w = static_cast<std::uint32_t>(v);
        std::memcpy(out, &w, 4);
    }
}

// getPara treats each kind it has no case for as a file kind, so this list has to stop unknown
// ones first. A new kind needs an entry here and usually a case there.
bool knownKind(int kind) {
    switch (kind) {
    case CFG_TEXT: case CFG_INT: case CFG_PATH_NUM: case CFG_INT2: case CFG_TIME:
    case CFG_DBFIL: case CFG_BBFIL: case CFG_TPFIL: case CFG_INTERVAL: case CFG_LINE:
    case CFG_JNFIL:
        return true;
    default:
        return false;
    }
}

bool hasSep(std::string_view s) { return s.find(PL_PATH_SEP) != std::string_view::npos; }

// A file name of the section as a full path into out (kField bytes). A name
// that holds a separator already is one; the others go under DB_DBDIR. The
// message of a path that does not fit names the key.
int fileNamePath(ConfigFile* cf, char* errText, std::string_view name, const char* keyName, char* out) {
    if (hasSep(name)) {
        // The added 1 is for the terminator, so a name of kField characters is already too long.
        if (name.size() + 1 > kField) {
            setErr(errText, ", full path of %s exceed maximum length", keyName);
            return ERR_CFG_TOO_LONG;
        }
        putText(out, name);
        return RTN_OK;
    }
    // The view may point into the middle of a line and has no terminator, which the call below
    // needs.
    std::string n(name);
    int rc = utCfgFullPath(cf, errText, n.c_str(), out);
    // Replaces the message of the lower call, which names the file, with one that names the key.
    if (rc == ERR_CFG_TOO_LONG) setErr(errText, ", full path of %s exceed maximum length", keyName);
    return rc;
}

// The line of a keyword in the section. found false: the key is missing (also
// when no file is open). line keeps the matched line; tokens stand after "=".
struct KeyLine {
    bool found = false;
    std::string line;
    std::size_t afterEq = 0;  // offset in the readable part just after "="
};

// Reads on from the reader's position, just after the section header, and takes the first line
// whose first token is the key. A missing key is not an error here: found stays false and the
// caller chooses between a default and a failure.
int findKey(char* errText, const std::string& key, bool keepCase, LineReader& rd, KeyLine& kl) {
    while (rd.next(kl.line)) {
        // The next header ends the section, so a key of the same name in a later section is not
        // picked up.
        if (kl.line[0] == '[') break;
        std::string_view part = readable(kl.line);
        Tokens t(part);
        std::string_view first = t.next();
        if (first.empty() || !keyMatches(first, key, keepCase)) continue;
        // The length limit applies to the matched line alone, so a long line of another key does
        // no harm. A key without "=" after it is an error and does not count as missing.
        if (part.size() > static_cast<std::size_t>(CFG_MAX_LINE) || t.next() != "=") {
            setErr(errText, "%s", key.c_str());
            return ERR_INV_KEYWRD;
        }
        kl.found = true;
        kl.afterEq = t.pos;
        return RTN_OK;
    }
    // Tells a failed read from the end of the file; otherwise a disk error would look like a
    // missing key and a default would be used.
    if (rd.error() != 0) return ERR_CFG_NO_SEC;
    kl.line.clear();
    return RTN_OK;
}

int getInt(const std::string& key, char* errText, const KeyLine& kl, void* out, int size) {
    if (size != 1 && size != 2 && size != 4) return ERR_CFG_LEN_INC;
    std::int64_t v = 0;
    if (kl.found) {
        Tokens t(readable(kl.line));
        // The offset was measured in the readable part of this same line, so it can be used again
        // in a new Tokens.
        t.pos = kl.afterEq;
        std::string_view tok = t.next();
        // A key with nothing after "=" fails here, since parseInt refuses an empty text. The
        // default is for a missing key only.
        if (!parseInt(tok, &v) || !fitsSize(v, size)) {
            std::string val(tok);
            setErr(errText, ", keyword %s, value %s", key.c_str(), val.c_str());
            return ERR_CFG_INT_TYP;
        }
    } else {
        const ConfigDefaultRow* row = utCfgFindDefault(key.c_str());
        if (row == nullptr || row->numeric != 1) {
            setErr(errText, ", keyword %s", key.c_str());
            return ERR_NO_DEF_CFG;
        }
        v = row->value;
        // A default that does not fit means that the caller asked for too small an integer, hence
        // a different code from the one for a bad value in the file.
        if (!fitsSize(v, size)) return ERR_CFG_LEN_INC;
    }
    storeInt(out, v, size);
    return RTN_OK;
}

int getText(const std::string& key, char* errText, const KeyLine& kl, void* out, int kind, int size) {
    if (!kl.found) {
        setErr(errText, ", keyword %s", key.c_str());
        return ERR_NO_DEF_CFG;
    }
    std::string_view part = readable(kl.line);
    std::string_view val;
    // CFG_LINE takes all the text after "=" with the outer blanks cut off; CFG_TEXT takes the
    // first token. For "a b c" the results are "a b c" and "a".
    if (kind == CFG_LINE) {
        val = part.substr(kl.afterEq);
        std::size_t b = val.find_first_not_of(" \t");
        val = b == std::string_view::npos ? std::string_view() : val.substr(b);
        std::size_t e = val.find_last_not_of(" \t");
        val = val.substr(0, e == std::string_view::npos ? 0 : e + 1);
    } else {
        Tokens t(part);
        t.pos = kl.afterEq;
        val = t.next();
    }
    // An empty directory counts as a missing one, so that fullPath falls back to the bare file
    // name.
    if (val.empty() && key == "DB_DBDIR") {
        setErr(errText, ", keyword %s", key.c_str());
        return ERR_NO_DEF_CFG;
    }
    // With a size of zero or less no limit is given, and out has to hold the whole value.
    if (size > 0 && val.size() + 1 > static_cast<std::size_t>(size)) {
        setErr(errText, ", keyword %s", key.c_str());
        return ERR_CFG_TOO_LONG;
    }
    putText(static_cast<char*>(out), val);
    return RTN_OK;
}

int getPathNum(ConfigFile* cf, const std::string& key, char* errText, const KeyLine& kl, void* out, int size) {
    std::string_view path, num;
    if (kl.found) {
        Tokens t(readable(kl.line));
        t.pos = kl.afterEq;
        path = t.next();
        num = t.next();
    }
    if (path.empty()) {
        setErr(errText, ", keyword %s", key.c_str());
        return ERR_NO_DEF_CFG;
    }
    // size can lower the limit but not raise it above kField, the size of the path in the record.
    std::size_t cap = (size > 0 && static_cast<std::size_t>(size) < kField) ? static_cast<std::size_t>(size) : kField;
    if (path.size() + 1 > cap) {
        setErr(errText, ", keyword %s", key.c_str());
        return ERR_CFG_TOO_LONG;
    }
    std::int64_t n = 0;
    // The number may be left out and is then 0, but one that is present has to be valid.
    if (!num.empty() && (!parseInt(num, &n) || !fitsSize(n, 4))) {
        std::string v(num);
        setErr(errText, ", keyword %s, value %s", key.c_str(), v.c_str());
        return ERR_CFG_INT_TYP;
    }
    // Starts zeroed, so the bytes after the path text are defined when the whole record is copied
    // out. out must hold a full CfgPathNum, as size bounds only the path written in the file.
    CfgPathNum rec{};
    int rc = fileNamePath(cf, errText, path, key.c_str(), rec.path);
    if (rc != RTN_OK) return rc;
    rec.number = static_cast<std::int32_t>(n);
    std::memcpy(out, &rec, sizeof rec);
    return RTN_OK;
}

// Up to three tokens joined by single blanks: the text of a time or interval.
std::string joinedTokens(const KeyLine& kl) {
    Tokens t(readable(kl.line));
    t.pos = kl.afterEq;
    std::string s;
    // A fourth token and those after it are ignored, and runs of blanks shrink to one.
    for (int i = 0; i < 3; ++i) {
        std::string_view tok = t.next();
        if (tok.empty()) break;
        if (i > 0) s += ' ';
        s += tok;
    }
    return s;
}

// A missing key is no error here: the result is a zero time or interval with RTN_OK. out is
// written even when the text cannot be read, so callers must go by the return code.
int getTime(const std::string& key, char* errText, const KeyLine& kl, void* out, int kind) {
    std::string text = kl.found ? joinedTokens(kl) : std::string();
    int rc = RTN_OK;
    if (kind == CFG_TIME) {
        TimeVal tv{0, 0};
        if (kl.found) rc = proc_str_to_time(&tv, text.c_str(), 0);
        std::memcpy(out, &tv, sizeof tv);
    } else {
        Interval iv = 0;
        if (kl.found) rc = proc_str_to_intervl(&iv, text.c_str());
        std::memcpy(out, &iv, sizeof iv);
    }
    if (rc != RTN_OK) setErr(errText, ", keyword %s, value %s", key.c_str(), text.c_str());
    return rc;
}

// Serves the three file kinds only; any kind other than the first two is taken as CFG_TPFIL.
const char* fileKeyName(int kind) {
    return kind == CFG_DBFIL ? "DB_DBFIL" : kind == CFG_BBFIL ? "DB_BBFIL" : "DB_TPFIL";
}
const char* fileExt(int kind) { return kind == CFG_DBFIL ? ".DB" : kind == CFG_BBFIL ? ".BB" : ".TMP"; }

// The section name with an extension: the default name of a file.
std::string sectionFile(const ConfigFile* cf, const char* ext) {
    // strnlen keeps the read inside the array even if the name has no terminator.
    std::string s(cf->section, strnlen(cf->section, sizeof cf->section));
    // 252 characters and an extension of at most four, such as ".TMP", make 256 at most.
    return s.substr(0, 252) + ext;
}

int getFile(ConfigFile* cf, char* errText, const KeyLine& kl, void* out, int kind, int size) {
    const char* keyName = fileKeyName(kind);
    std::size_t cap = (size > 0 && static_cast<std::size_t>(size) < kField) ? static_cast<std::size_t>(size) : kField;
    std::string_view val;
    if (kl.found) {
        Tokens t(readable(kl.line));
        t.pos = kl.afterEq;
        val = t.next();
    }
    std::string name;
    if (!val.empty()) {
        if (val.size() + 1 > cap) {
            setErr(errText, ", keyword %s", keyName);
            return ERR_CFG_TOO_LONG;
        }
        name = std::string(val);
    } else {
        // A missing key and an empty value end up the same: the file is named after the section.
        name = sectionFile(cf, fileExt(kind));
    }
    // The path is built here first, so out stays unchanged when an error is returned.
    char full[kField];
    int rc = fileNamePath(cf, errText, name, keyName, full);
    if (rc != RTN_OK) return rc;
    // The full path is longer than the value: it must still fit the caller's size.
    if (std::strlen(full) + 1 > cap) {
        setErr(errText, ", full path of %s exceed maximum length", keyName);
        return ERR_CFG_TOO_LONG;
    }
    std::memcpy(out, full, std::strlen(full) + 1);
    return RTN_OK;
}

// Whether a following line continues a DB_JNFIL list: not at a section and
// not a new key.
bool continuesList(std::string_view line) {
    // "a b" continues the list, while "KEY = a" ends it because its second token is "=". The test
    // on the first token below catches a header that is indented.
    if (line[0] == '[') return false;
    Tokens t(readable(line));
    std::string_view first = t.next();
    if (!first.empty() && first[0] == '[') return false;
    return t.next() != "=";
}

int getJournalList(ConfigFile* cf, const std::string& key, char* errText, LineReader& rd, KeyLine& kl, void* out) {
    // The list is gathered here and copied at the end, so a failure halfway leaves the caller's
    // list as it was.
    char names[CFG_MAX_JNFIL][kField] = {};
    int count = 0;
    if (kl.found) {
        std::string_view part = readable(kl.line);
        Tokens t(part);
        t.pos = kl.afterEq;
        for (;;) {
            std::string_view tok = t.next();
            if (tok.empty()) {
                // When a line is used up the list goes on in the next one. This overwrites
                // kl.line, which the views in part and t point into, so both are set anew before
                // the next token is read.
                if (!rd.next(kl.line)) {
                    if (rd.error() != 0) return ERR_CFG_NO_SEC;
                    break;
                }
                if (!continuesList(kl.line)) break;
                part = readable(kl.line);
                if (part.size() > static_cast<std::size_t>(CFG_MAX_LINE)) {
                    setErr(errText, "%s", key.c_str());
                    return ERR_INV_KEYWRD;
                }
                t = Tokens(part);
                continue;
            }
            // A ninth name has no place in the caller's list: refuse the list
            // rather than silently run on fewer journal files.
            if (tok.size() > static_cast<std::size_t>(CFG_MAX_NAME) || count == CFG_MAX_JNFIL) {
                setErr(errText, ", keyword %s", key.c_str());
                return ERR_CFG_TOO_LONG;
            }
            // count is below CFG_MAX_JNFIL here, as the check above has refused the name
            // otherwise, so the index is in range.
            int rc = fileNamePath(cf, errText, tok, key.c_str(), names[count]);
            if (rc != RTN_OK) return rc;
            ++count;
        }
    }
    // A missing key and an empty list both give one journal file, named after the section.
    if (count == 0) {
        int rc = fileNamePath(cf, errText, sectionFile(cf, ".JNL"), key.c_str(), names[0]);
        if (rc != RTN_OK) return rc;
        count = 1;
    }
    // Only the entries in use are copied; those after them keep what the caller had there, and the
    // count itself is not returned.
    std::memcpy(out, names, static_cast<std::size_t>(count) * kField);
    return RTN_OK;
}

int getPara(ConfigFile* cf, char* errText, const char* keyword, void* out, int kind, int size) {
    if (cf == nullptr || out == nullptr) return ERR_INV_ARG_VAL;
    // Keywords of this one kind are matched with their case kept.
    bool keepCase = kind == CFG_PATH_NUM;
    std::string key;
    int rc = prepareKeyword(keyword, keepCase, key);
    if (rc != RTN_OK) return rc;
    if (!knownKind(kind)) {
        setErr(errText, "%d ", kind);
        return ERR_NO_CFG_TYP;
    }
    // Without an open file the search is skipped and kl.found stays false, so each kind then acts
    // as it does for a missing key.
    LineReader rd(cf->stream ? cf->stream->fd : PL_NO_FILE, cf->sectionOffset);
    KeyLine kl;
    if (cf->stream) {
        rc = findKey(errText, key, keepCase, rd, kl);
        if (rc != RTN_OK) return rc;
    }
    switch (kind) {
    case CFG_INT:
    case CFG_INT2: return getInt(key, errText, kl, out, size);
    case CFG_TEXT:
    case CFG_LINE: return getText(key, errText, kl, out, kind, size);
    case CFG_PATH_NUM: return getPathNum(cf, key, errText, kl, out, size);
    case CFG_TIME:
    case CFG_INTERVAL: return getTime(key, errText, kl, out, kind);
    case CFG_JNFIL: return getJournalList(cf, key, errText, rd, kl, out);
    default: return getFile(cf, errText, kl, out, kind, size);
    }
}

// ---- opening ----

bool parseMode(const char* mode, unsigned* flags) {
    std::string m;
    // Drops the "b" and "t" letters wherever they stand, so "rb+" and "r+b" both become "r+". A
    // null mode means "r".
    for (const char* p = mode ? mode : "r"; *p; ++p)
        if (*p != 'b' && *p != 't') m += *p;
    if (m == "r") *flags = PL_OPEN_READ;
    else if (m == "r+") *flags = PL_OPEN_RW;
    else if (m == "w" || m == "w+") *flags = PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_TRUNC;
    else if (m == "a" || m == "a+") *flags = PL_OPEN_RW | PL_OPEN_CREATE;
    else return false;
    return true;
}

// The name of a section header line: after "[" up to "]", a blank or the line end.
std::string_view headerName(std::string_view line) {
    std::string_view s = line.substr(1);
    // The explicit length of 5 makes the NUL part of the set; a plain literal would end before it.
    std::size_t n = s.find_first_of(std::string_view("] \0\r\n", 5));
    return n == std::string_view::npos ? s : s.substr(0, n);
}

// Finds the section from the file's start; the offset just after its header.
int findSection(PlFile fd, const char* section, std::int64_t* offset) {
    LineReader rd(fd, 0);
    std::string line;
    while (rd.next(line)) {
        if (line[0] != '[') continue;
        std::string_view name = headerName(line);
        // section must already be in upper case, as only the name from the file is converted here.
        // The first header that matches is taken.
        if (name.size() <= static_cast<std::size_t>(CFG_MAX_NAME) && upper(name) == section) {
            *offset = rd.position();
            return RTN_OK;
        }
    }
    return ERR_CFG_NO_SEC;
}

int fileOpen(ConfigFile* cf, const char* fileName, const char* section, const char* mode) {
    if (cf == nullptr) return ERR_INV_ARG_VAL;
    // Leaves stream null on each failure below, so closing after a failed open does nothing. An
    // object that is still open must be closed first, since its stream pointer is lost here.
    std::memset(cf, 0, sizeof *cf);
    if (section == nullptr || section[0] == '\0' || std::strlen(section) > static_cast<std::size_t>(CFG_MAX_NAME))
        return ERR_CFG_NO_SEC;
    putText(cf->section, upper(section));
    std::string path = plWinDir() + PL_PATH_SEP + (fileName ? fileName : kDefaultFile);
    if (path.size() > static_cast<std::size_t>(CFG_MAX_NAME)) return ERR_CFG_NO_SEC;
    putText(cf->path, path);
    unsigned flags = 0;
    if (!parseMode(mode, &flags)) return ERR_CFG_NO_SEC;
    PlFile fd = PL_NO_FILE;
    if (plFileOpen(cf->path, flags, &fd) != 0) return ERR_CFG_NO_SEC;
    putText(cf->openedPath, path);
    std::int64_t offset = 0;
    int rc = findSection(fd, cf->section, &offset);
    // The offset is kept in 32 bits, so a section that starts beyond that range is refused and not
    // cut short.
    if (rc == RTN_OK && offset > INT32_MAX) rc = ERR_CFG_NO_SEC;
    // The nothrow form returns null, so the file is closed below; an exception would leave the
    // function with fd still open.
    CfgStream* s = rc == RTN_OK ? new (std::nothrow) CfgStream{fd} : nullptr;
    if (rc == RTN_OK && s == nullptr) rc = ERR_OUT_OF_MEM;
    if (rc != RTN_OK) {
        plFileClose(fd);
        return rc;
    }
    cf->stream = s;
    cf->sectionOffset = static_cast<std::int32_t>(offset);
    return RTN_OK;
}

int fileClose(ConfigFile* cf) {
    if (cf == nullptr) return ERR_INV_ARG_VAL;
    // Closing twice, or after an open that failed, is not an error.
    if (cf->stream == nullptr) return RTN_OK;
    int rc = plFileClose(cf->stream->fd);
    // The stream is freed even when the close fails, so the caller must not try again with the
    // same handle.
    delete cf->stream;
    cf->stream = nullptr;
    return rc == 0 ? RTN_OK : ERR_CFG_CLOSE;
}

int fullPath(ConfigFile* cf, char* errText, const char* name, char* out) {
    if (cf == nullptr || name == nullptr || out == nullptr) return ERR_INV_ARG_VAL;
    char dir[kField];
    char dirErr[CFG_ERRTEXT_SIZE] = "";
    // Reads the directory from the same section. As CFG_TEXT it is handled by getText, which does
    // not build paths, so the calls do not go round in a circle. The message goes to a buffer of
    // its own, so a missing directory leaves the caller's text alone.
    int rc = getPara(cf, dirErr, "DB_DBDIR", dir, CFG_TEXT, static_cast<int>(kField));
    std::size_t n = std::strlen(name);
    std::string full;
    // No directory is configured: the name is used as it stands.
    if (rc == ERR_NO_DEF_CFG) {
        full = name;
    } else if (rc != RTN_OK) {
        setErr(errText, "%s", dirErr);
        return rc;
    } else {
        std::size_t d = std::strlen(dir);
        full = dir;
        // Adds a separator only when the directory does not end with one; the test for d == 0
        // keeps the index from going below zero.
        if (d == 0 || dir[d - 1] != PL_PATH_SEP) full += PL_PATH_SEP;
        full.append(name, n);
    }
    if (full.size() + 1 > kField) {
        setErr(errText, ", full path of %s exceed maximum length", name);
        return ERR_CFG_TOO_LONG;
    }
    putText(out, full);
    return RTN_OK;
}

}  // namespace

// Fills cf for the calls below. After RTN_OK the stream belongs to cf until proc_file_close.
int proc_file_open(ConfigFile* cf, const char* fileName, const char* section, const char* mode) {
    return guarded([&] { return fileOpen(cf, fileName, section, mode); });
}

int proc_file_close(ConfigFile* cf) { return guarded([&] { return fileClose(cf); }); }

int proc_get_para(ConfigFile* cf, char* errText, const char* keyword, void* out, int kind, int size) {
    return guarded([&] { return getPara(cf, errText, keyword, out, kind, size); });
}

// Also called from within proc_get_para, by fileNamePath, so it has to work while another lookup
// on the same cf is under way.
int utCfgFullPath(ConfigFile* cf, char* errText, const char* name, char* out) {
    return guarded([&] { return fullPath(cf, errText, name, out); });
}
