#include "ut/src/uterr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/plenv.h"
#include "plat/plwindir.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// Usable bytes of a text block; the last byte is never handed out.
constexpr std::size_t kTextUsable = UT_ERR_TEXT_BLOCK - 1;

// A block of replacement texts. The link lets a test reset free them all;
// the blocks otherwise live as long as the process.
struct TextBlock {
    TextBlock* prev;
    char text[UT_ERR_TEXT_BLOCK];
};

// The loaded state of this library's copy of the utility library. It is
// file-static so that each library that links the utility library keeps
// its own.
struct ErrState {
    ErrorTable* copy = nullptr;    // loaded rows, or null for the built-in ones
    TextBlock* blocks = nullptr;   // newest text block first
    bool needLoad = true;
    char sysMsg[64] = {};          // the formatted system-call message
};

ErrState g;

const ErrorTable* findRow(const ErrorTable* rows, int code) {
    for (const ErrorTable* r = rows; r->code != UT_ERR_END_CODE; ++r)
        if (r->code == code) return r;
    return nullptr;
}

void copySqlState(char* out, const char* state) {
    if (out == nullptr) return;
    std::memcpy(out, state, 5);
    out[5] = '\0';
}

// Copies text into out (room bytes) cut to UT_ERR_PATH_MAX characters.
void cutPath(char* out, std::size_t room, std::string_view text) {
    std::size_t n = std::min({text.size(), UT_ERR_PATH_MAX, room - 1});
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::FILE* openIfAny(const char* path) { return path[0] ? std::fopen(path, "r") : nullptr; }

// The message file: the current directory, then the QUILLON directory,
// then the Windows directory. Each path is cut to 79 characters as the
// system always did, so a longer one simply names no file.
std::FILE* openMsgFile() {
    char path[UT_ERR_PATH_MAX + 1];
    if (std::FILE* f = std::fopen(UT_ERR_MSG_FILE, "r")) return f;

    try {
        if (plHasEnv("QUILLON")) {
            std::string dir = plGetEnv("QUILLON");
            if (dir.size() > UT_ERR_PATH_MAX) dir.resize(UT_ERR_PATH_MAX);
            if (dir.size() < UT_ERR_PATH_MAX) dir += PL_PATH_SEP;
            dir += UT_ERR_MSG_FILE;
            cutPath(path, sizeof path, dir);
        } else {
            cutPath(path, sizeof path, UT_ERR_MSG_FILE);
        }
    } catch (...) {
        path[0] = '\0';
    }
    if (std::FILE* f = openIfAny(path)) return f;

    char winDir[UT_WINDIR_SIZE];
    utGetWinDir(winDir, sizeof winDir);
    if (winDir[0] == '\0') return nullptr;
    char full[UT_WINDIR_SIZE + 16];
    std::snprintf(full, sizeof full, "%s%s", winDir, UT_ERR_MSG_FILE);
    cutPath(path, sizeof path, full);
    return openIfAny(path);
}

// Reads one line of up to UT_ERR_LINE_MAX characters into buf (that many
// bytes plus one). The rest of a longer line is read and dropped, so that
// it never passes for the next line. False when the file has no more lines.
bool readLine(std::FILE* f, char* buf, std::size_t* len) {
    std::size_t n = 0;
    bool any = false;
    int c;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n < UT_ERR_LINE_MAX) buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    *len = n;
    return any;
}

// The replacement text of a line NAME:"text" for the row named name.
bool lineText(std::string_view line, std::string_view name, std::string_view* text) {
    if (line.size() < name.size() + 2 || line.substr(0, name.size()) != name) return false;
    if (line[name.size()] != ':' || line[name.size() + 1] != '"') return false;
    std::string_view rest = line.substr(name.size() + 2);
    std::size_t end = rest.find('"');
    if (end == std::string_view::npos) return false;
    *text = rest.substr(0, end);
    return true;
}

TextBlock* newBlock(TextBlock* prev) {
    void* p = nullptr;
    if (utMalloc(sizeof(TextBlock), &p) != 0) return nullptr;
    TextBlock* b = static_cast<TextBlock*>(p);
    b->prev = prev;
    return b;
}

void freeBlocks(TextBlock* b) {
    while (b != nullptr) {
        TextBlock* prev = b->prev;
        utFree(b);
        b = prev;
    }
}

// Builds the copy of the rows with the file's texts over a prefix of them.
void loadFrom(std::FILE* f) {
    std::size_t n = utErrBuiltinCount;
    void* p = nullptr;
    if (utMalloc(n * sizeof(ErrorTable), &p) != 0) return;
    ErrorTable* copy = static_cast<ErrorTable*>(p);
    TextBlock* block = newBlock(nullptr);
    if (block == nullptr) {
        utFree(copy);
        return;
    }

    std::size_t used = 0;
    bool overriding = true;
    char line[UT_ERR_LINE_MAX + 1];
    for (std::size_t i = 0; i < n; ++i) {
        copy[i] = utErrBuiltin[i];
        if (!overriding) continue;
        std::size_t len = 0;
        std::string_view text;
        if (!readLine(f, line, &len) || !lineText(std::string_view(line, len), copy[i].name, &text)) {
            overriding = false;
            continue;
        }
        if (text.size() + 1 > kTextUsable - used) {
            TextBlock* next = newBlock(block);
            if (next == nullptr) {
                overriding = false;
                continue;
            }
            block = next;
            used = 0;
        }
        char* dst = block->text + used;
        std::memcpy(dst, text.data(), text.size());
        dst[text.size()] = '\0';
        used += text.size() + 1;
        copy[i].message = dst;
    }
    g.copy = copy;
    g.blocks = block;
}

}  // namespace

const ErrorTable* utErrRows() { return g.copy != nullptr ? g.copy : utErrBuiltin; }

int utErrLoad(void) {
    if (!g.needLoad) return 0;
    g.needLoad = false;
    std::FILE* f = openMsgFile();
    if (f == nullptr) return 0;
    loadFrom(f);
    std::fclose(f);
    return 0;
}

int utErrInfo(int code, char* sqlState, int* nativeCode, const char** message, int* detailFlag,
              int* mappedFlag) {
    utErrLoad();
    if (detailFlag) *detailFlag = 0;
    if (mappedFlag) *mappedFlag = 0;

    const ErrorTable* rows = utErrRows();
    const ErrorTable* row = findRow(rows, code);
    if (row == nullptr) {
        if (nativeCode) *nativeCode = code;
        if (code < 9000 || code > 9100) return ERR_UT_INTERNAL;
        std::snprintf(g.sysMsg, sizeof g.sysMsg, "Error happens during system call, errno is %d", code - 9000);
        copySqlState(sqlState, "S1000");
        if (message) *message = g.sysMsg;
        return 0;
    }
    if (row->mappedCode != -1) {
        const ErrorTable* mapped = findRow(rows, row->mappedCode);
        if (mapped == nullptr) {
            if (nativeCode) *nativeCode = row->mappedCode;
            return ERR_UT_INTERNAL;
        }
        row = mapped;
        if (mappedFlag) *mappedFlag = 1;
    }
    copySqlState(sqlState, row->sqlState);
    if (nativeCode) *nativeCode = row->code;
    if (message) *message = row->message;
    if (detailFlag) *detailFlag = row->detail;
    return 0;
}

namespace {

// The mapping of a code through the rows, as the table says it.
int mapThroughRows(const ErrorTable* rows, int code, int* out) {
    int ret = -1;
    int result = 0;
    if (const ErrorTable* row = findRow(rows, code)) {
        if (row->mappedCode != -1) row = findRow(rows, row->mappedCode);
        if (row != nullptr)
            ret = row->retCode;
        else
            result = ERR_UT_INTERNAL;
    }
    *out = ret;
    return result;
}

// The mapping of the codes below 128 (success, the end of the rows and the
// warnings, which every call may return), worked out once: a loaded message
// file replaces only the texts, never a code or its return value, so the
// built-in rows decide for good.
constexpr int kSmallCodes = 128;
struct SmallCodes {
    std::int32_t ret[kSmallCodes];
    std::int32_t result[kSmallCodes];
};

const SmallCodes& smallCodes() {
    static const SmallCodes t = [] {
        // One pass finds each code's first row, as the search would.
        const ErrorTable* first[kSmallCodes] = {};
        for (const ErrorTable* r = utErrBuiltin; r->code != UT_ERR_END_CODE; ++r)
            if (r->code >= 0 && r->code < kSmallCodes && first[r->code] == nullptr) first[r->code] = r;
        SmallCodes m{};
        for (int c = 0; c < kSmallCodes; ++c) {
            m.ret[c] = -1;
            const ErrorTable* row = first[c];
            if (row == nullptr) continue;
            if (row->mappedCode != -1) row = findRow(utErrBuiltin, row->mappedCode);
            if (row != nullptr)
                m.ret[c] = row->retCode;
            else
                m.result[c] = ERR_UT_INTERNAL;
        }
        return m;
    }();
    return t;
}

}  // namespace

int utErrMapCode(int code, int* out) {
    int ret = -1;
    int result = 0;
    if (code >= 0 && code < kSmallCodes) {
        const SmallCodes& m = smallCodes();
        ret = m.ret[code];
        result = m.result[code];
    } else {
        result = mapThroughRows(utErrRows(), code, &ret);
    }
    if (out) *out = ret;
    return result;
}

const char* utRetCode(int code) {
    utErrLoad();
    const ErrorTable* row = findRow(utErrRows(), code);
    return row != nullptr ? row->message : UT_ERR_NO_SUCH_TEXT;
}

int utGetWinDir(char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    std::size_t room = std::min(size, UT_WINDIR_SIZE);
    // One byte more than the room shows whether the directory was cut.
    char dir[UT_WINDIR_SIZE + 1];
    std::size_t n = 0;
    try {
        n = plWinDirInto(dir, room + 1);
    } catch (...) {
        return 0;
    }
    if (n + 1 > room) return 0;
    std::memcpy(buf, dir, n + 1);
    return 0;
}

void utErrResetForTest() {
    freeBlocks(g.blocks);
    utFree(g.copy);
    g.blocks = nullptr;
    g.copy = nullptr;
    g.needLoad = true;
}
