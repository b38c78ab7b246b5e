// Internal to the configuration file's reader and writer: the open stream,
// lines and tokens as both see them, and the keyword rules they share.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "plat/plfile.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

struct CfgStream {
    PlFile fd;
};

namespace cfgln {

constexpr std::size_t kField = 80;  // path, section and file-name fields

inline void setErr(char* errText, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline void setErr(char* errText, const char* fmt, ...) {
    if (errText == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(errText, CFG_ERRTEXT_SIZE, fmt, ap);
    va_end(ap);
}

// Copies a view into a NUL-terminated field the caller has checked is large
// enough.
inline void putText(char* dst, std::string_view s) {
    if (!s.empty()) std::memcpy(dst, s.data(), s.size());
    dst[s.size()] = '\0';
}

inline std::string upper(std::string_view s) {
    std::string u(s);
    if (!u.empty()) utStrUpper(u.data(), u.data(), static_cast<int>(u.size()));
    return u;
}

inline bool isSep(char c) { return c == ' ' || c == '\t' || c == ','; }
inline bool isSelfToken(char c) { return c == '=' || c == '[' || c == ']'; }

// What is read of a line: everything before a NUL, line end or ";".
inline std::string_view readable(std::string_view line) {
    std::size_t n = line.find_first_of(std::string_view("\0\n\r;", 4));
    return n == std::string_view::npos ? line : line.substr(0, n);
}

// Tokens of the readable part of a line: separated by blanks, tabs and
// commas; "=", "[" and "]" stand alone. An empty view means no more.
struct Tokens {
    std::string_view text;
    std::size_t pos = 0;

    explicit Tokens(std::string_view t) : text(t) {}
    std::string_view next() {
        while (pos < text.size() && isSep(text[pos])) ++pos;
        if (pos >= text.size()) return {};
        std::size_t start = pos;
        if (isSelfToken(text[pos])) {
            ++pos;
        } else {
            while (pos < text.size() && !isSep(text[pos]) && !isSelfToken(text[pos])) ++pos;
        }
        return text.substr(start, pos - start);
    }
};

// Reads the file line by line from an offset; a line keeps its line feed.
class LineReader {
public:
    LineReader(PlFile fd, std::int64_t offset) : fd_(fd), filePos_(offset), linePos_(offset) {}

    // False at the end of the file, or on a read error (error() then tells).
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (at_ == have_) {
                if (eof_ || err_ != 0) break;
                std::size_t done = 0;
                err_ = plFileRead(fd_, buf_, sizeof buf_, filePos_, &done);
                if (err_ != 0) return false;
                if (done == 0) {
                    eof_ = true;
                    break;
                }
                filePos_ += static_cast<std::int64_t>(done);
                have_ = done;
                at_ = 0;
            }
            const char* start = buf_ + at_;
            const void* lf = std::memchr(start, '\n', have_ - at_);
            std::size_t n = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : have_ - at_;
            line.append(start, n);
            at_ += n;
            if (lf) break;
        }
        linePos_ += static_cast<std::int64_t>(line.size());
        return !line.empty();
    }
    int error() const { return err_; }
    // The file position just after the last line returned.
    std::int64_t position() const { return linePos_; }

private:
    PlFile fd_;
    std::int64_t filePos_;
    std::int64_t linePos_;
    char buf_[4096];
    std::size_t have_ = 0;
    std::size_t at_ = 0;
    bool eof_ = false;
    int err_ = 0;
};

// A keyword as lines are compared with it: cut at its first blank and upper
// case unless the kind keeps its case. Keywords that no line could hold as
// its first token are refused.
inline int prepareKeyword(const char* keyword, bool keepCase, std::string& out) {
    if (keyword == nullptr || std::strlen(keyword) > static_cast<std::size_t>(CFG_MAX_NAME))
        return ERR_INV_KEYWRD;
    std::string_view k(keyword);
    k = k.substr(0, k.find(' '));
    if (k.empty() || k.find_first_of("\t,;=[]\r\n") != std::string_view::npos) return ERR_INV_KEYWRD;
    out = keepCase ? std::string(k) : upper(k);
    return RTN_OK;
}

// The line's first token, compared as the keyword was prepared.
inline bool keyMatches(std::string_view first, const std::string& key, bool keepCase) {
    if (first.size() != key.size()) return false;
    return keepCase ? first == key : upper(first) == key;
}

// No exception leaves an entry point: the only one these routines can meet
// is running out of memory.
template <typename F>
int guarded(F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEM;
    }
}

}  // namespace cfgln
