// Writer of the configuration file. It never changes the file in place: the
// new content goes to a temporary copy that replaces the file by rename, so a
// failed or interrupted rewrite leaves the old file as it was.
#include "ut/src/utcfg.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "plat/plfile.h"
#include "plat/plwindir.h"
#include "ut/src/utcfgln.h"
#include "ut/src/uterrno.h"

using namespace cfgln;

namespace {

// The path with the last three characters of its file name replaced (or the
// ending appended to a name shorter than that), beside the file.
std::string sibling(const std::string& path, const char* ending) {
    std::size_t base = path.rfind(PL_PATH_SEP);
    base = base == std::string::npos ? 0 : base + 1;
    if (path.size() - base > 3) return path.substr(0, path.size() - 3) + ending;
    return path + "." + ending;
}

int readAll(PlFile fd, std::string& out) {
    out.clear();
    char buf[8192];
    std::int64_t off = 0;
    for (;;) {
        std::size_t done = 0;
        if (plFileRead(fd, buf, sizeof buf, off, &done) != 0) return ERR_CFG_WRITE;
        if (done == 0) return RTN_OK;
        out.append(buf, done);
        off += static_cast<std::int64_t>(done);
    }
}

// Writes a whole file and makes it durable; removes it again on failure.
int writeFile(const std::string& path, const std::string& text, int openErr) {
    PlFile fd = PL_NO_FILE;
    if (plFileOpen(path.c_str(), PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_TRUNC, &fd) != 0) return openErr;
    bool ok = plFileWrite(fd, text.data(), text.size(), 0) == 0;
    ok = ok && plFileSync(fd) == 0;
    ok = plFileClose(fd) == 0 && ok;
    if (ok) return RTN_OK;
    plFileRemove(path.c_str());
    return ERR_CFG_WRITE;
}

// The new content: the old one with the keyword's line replaced in the
// section, or the new line added at the section's end.
int rewrite(const std::string& old, std::int64_t sectionOffset, const std::string& key, bool keepCase,
            const std::string& newLine, std::string& out) {
    out.clear();
    out.reserve(old.size() + newLine.size() + 2);
    std::size_t pos = 0;
    bool inSection = false, done = false;
    while (pos < old.size()) {
        std::size_t lf = old.find('\n', pos);
        std::size_t end = lf == std::string::npos ? old.size() : lf + 1;
        std::string_view line(old.data() + pos, end - pos);
        pos = end;
        if (!inSection) {
            out += line;
            if (static_cast<std::int64_t>(pos) == sectionOffset) inSection = true;
            // A section header that no longer ends where it did: the file was
            // changed since it was opened, and a blind write would go astray.
            else if (static_cast<std::int64_t>(pos) > sectionOffset) return ERR_CFG_WRITE;
            continue;
        }
        if (done) {
            out += line;
            continue;
        }
        if (line[0] == '[') {
            out += newLine;
            out += '\n';
            out += line;
            done = true;
            continue;
        }
        std::string_view part = readable(line);
        Tokens t(part);
        std::string_view first = t.next();
        if (!first.empty() && keyMatches(first, key, keepCase) && t.next() == "=") {
            std::size_t semi = line.find(';');
            std::size_t nl = line.find_first_of("\r\n");
            std::size_t restAt = semi < nl ? semi : nl;
            std::string_view rest = restAt == std::string_view::npos ? std::string_view() : line.substr(restAt);
            out += newLine;
            out += ' ';
            out += rest;
            if (rest.empty() || rest.back() != '\n') out += '\n';
            done = true;
            continue;
        }
        out += line;
    }
    if (!inSection) return ERR_CFG_WRITE;  // the file is shorter than when it was opened
    if (!done) {
        // The last line may lack its line feed; the new line must not join it.
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += newLine;
        out += '\n';
    }
    return RTN_OK;
}

int makeLine(const std::string& key, const void* value, int kind, int size, std::string& line) {
    if (kind == CFG_INT) {
        std::int32_t v;
        if (size == 1) {
            std::int8_t b;
            std::memcpy(&b, value, 1);
            v = b;
        } else if (size == 2) {
            std::int16_t h;
            std::memcpy(&h, value, 2);
            v = h;
        } else if (size == 4) {
            std::memcpy(&v, value, 4);
        } else {
            return ERR_CFG_LEN_INC;
        }
        line = key + " = " + std::to_string(v);
    } else if (kind == CFG_PATH_NUM) {
        CfgPathNum rec;
        std::memcpy(&rec, value, sizeof rec);
        std::size_t n = strnlen(rec.path, sizeof rec.path);
        if (n == sizeof rec.path) return ERR_CFG_TOO_LONG;
        std::string_view path(rec.path, n);
        // The path is read back as one token: it must be one.
        if (n == 0 || path.find_first_of(" \t,;=[]\r\n") != std::string_view::npos) return ERR_INV_KEYWRD;
        line = key + " = " + std::string(path) + " " + std::to_string(rec.number);
    } else {
        const char* text = static_cast<const char*>(value);
        std::size_t n = size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text);
        std::string_view v(text, n);
        // A line break inside the value would make lines of its own.
        if (v.find_first_of("\r\n") != std::string_view::npos) return ERR_INV_KEYWRD;
        line = key + " = " + std::string(v);
    }
    if (line.size() > static_cast<std::size_t>(CFG_MAX_LINE)) return ERR_CFG_TOO_LONG;
    return RTN_OK;
}

int insert(ConfigFile* cf, const char* keyword, const void* value, int kind, int size) {
    if (cf == nullptr) return ERR_INV_ARG_VAL;
    if (cf->stream == nullptr) return ERR_NO_CFG_FL;
    bool keepCase = kind == CFG_PATH_NUM;
    std::string key;
    int rc = prepareKeyword(keyword, keepCase, key);
    if (rc != RTN_OK) return rc;
    if (value == nullptr) return ERR_INV_ARG_VAL;
    std::string newLine;
    rc = makeLine(key, value, kind, size, newLine);
    if (rc != RTN_OK) return rc;

    std::string path(cf->path, strnlen(cf->path, sizeof cf->path));
    std::string tmp = sibling(path, "t_P");
    std::string bak = sibling(path, "bak");
    // A file that itself ends in "t_P" or "bak" would be overwritten or
    // removed by its own rewrite.
    if (tmp == path) return ERR_CANT_OP_FL;
    if (bak == path) return ERR_CFG_WRITE;

    std::string old, text;
    rc = readAll(cf->stream->fd, old);
    if (rc == RTN_OK) rc = rewrite(old, cf->sectionOffset, key, keepCase, newLine, text);
    if (rc != RTN_OK) return rc;

    rc = writeFile(tmp, text, ERR_CANT_OP_FL);
    if (rc != RTN_OK) return rc;
    // The previous content is kept as the backup before the file is replaced,
    // so that the configuration file itself never goes missing.
    plFileRemove(bak.c_str());
    if (writeFile(bak, old, ERR_CFG_WRITE) != RTN_OK || plFileRename(tmp.c_str(), path.c_str()) != 0) {
        plFileRemove(tmp.c_str());
        return ERR_CFG_WRITE;
    }

    // The handle still reads the replaced file: open the new one in its place.
    // Nothing before the section changed, so the section offset holds.
    plFileClose(cf->stream->fd);
    PlFile fd = PL_NO_FILE;
    if (plFileOpen(path.c_str(), PL_OPEN_RW, &fd) != 0 && plFileOpen(path.c_str(), PL_OPEN_READ, &fd) != 0) {
        delete cf->stream;
        cf->stream = nullptr;
        return ERR_CFG_WRITE;
    }
    cf->stream->fd = fd;
    return RTN_OK;
}

int addSection(ConfigFile* cf, const char* fileName, const char* section) {
    if (cf == nullptr) return ERR_INV_ARG_VAL;
    if (proc_file_open(cf, fileName, section, "r") == RTN_OK) return RTN_OK;
    // A name the header could not carry would make a section no one finds.
    if (section == nullptr || section[0] == '\0' || std::strlen(section) > static_cast<std::size_t>(CFG_MAX_NAME) ||
        std::strpbrk(section, "] \t\r\n;") != nullptr || cf->path[0] == '\0')
        return ERR_CFG_CREATE_SEC;
    char cwd[70];
    if (::getcwd(cwd, sizeof cwd) == nullptr || std::strpbrk(cwd, " \t,;=[]") != nullptr) return ERR_CFG_CREATE_SEC;

    bool existed = cf->openedPath[0] != '\0';
    PlFile fd = PL_NO_FILE;
    // Create only a file that is not there: one that exists but did not open
    // for reading must not be emptied.
    unsigned flags = existed ? PL_OPEN_RW : PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_EXCL;
    if (plFileOpen(cf->path, flags, &fd) != 0) return ERR_CFG_CREATE_SEC;
    CfgStream* s = new (std::nothrow) CfgStream{fd};
    std::int64_t size = 0;
    std::string head = std::string("\n[") + section + "]\n";
    std::string text = head + "DB_DBDir = " + cwd + "\n";
    bool ok = s != nullptr && plFileSize(fd, &size) == 0 && size + static_cast<std::int64_t>(head.size()) <= INT32_MAX;
    if (ok && (plFileWrite(fd, text.data(), text.size(), size) != 0 || plFileSync(fd) != 0)) {
        plFileTruncate(fd, size);  // leave the file as it was
        ok = false;
    }
    if (!ok) {
        delete s;
        plFileClose(fd);
        if (!existed) plFileRemove(cf->path);
        return ERR_CFG_CREATE_SEC;
    }
    cf->stream = s;
    cf->sectionOffset = static_cast<std::int32_t>(size + static_cast<std::int64_t>(head.size()));
    std::memcpy(cf->openedPath, cf->path, sizeof cf->path);
    return RTN_OK;
}

}  // namespace

int proc_insert(ConfigFile* cf, const char* keyword, const void* value, int kind, int size) {
    return guarded([&] { return insert(cf, keyword, value, kind, size); });
}

int utCfgAddSection(ConfigFile* cf, const char* fileName, const char* section) {
    return guarded([&] { return addSection(cf, fileName, section); });
}
