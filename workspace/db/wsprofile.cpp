// Keys of qvconfig.ini, read and written the way the engine's own reader
// sees them.
#include "workspace/db/wsprofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "plat/plwindir.h"

namespace {

bool IsSep(char c) { return c == ' ' || c == '\t' || c == ','; }
bool StandsAlone(char c) { return c == '=' || c == '[' || c == ']'; }

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The part of a line that counts: up to a comment or the line's end.
std::string_view Readable(std::string_view line) {
    const std::size_t n = line.find_first_of(std::string_view("\0\n\r;", 4));
    return n == std::string_view::npos ? line : line.substr(0, n);
}

// Words of a readable part: blanks, tabs and commas separate them; "=",
// "[" and "]" are words of their own.
struct Words {
    std::string_view text;
    std::size_t pos = 0;
    std::string_view Next() {
        while (pos < text.size() && IsSep(text[pos])) ++pos;
        if (pos >= text.size()) return {};
        const std::size_t start = pos;
        if (StandsAlone(text[pos])) {
            ++pos;
        } else {
            while (pos < text.size() && !IsSep(text[pos]) && !StandsAlone(text[pos])) ++pos;
        }
        return text.substr(start, pos - start);
    }
};

// The section name of a header line, or nothing for another line.
std::optional<std::string_view> HeaderName(std::string_view line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    std::string_view s = line.substr(1);
    const std::size_t n = s.find_first_of(std::string_view("] \0\r\n", 5));
    return n == std::string_view::npos ? s : s.substr(0, n);
}

// The key of a "KEY = value" line and the value's first word.
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
    Words w{Readable(line)};
    *key = w.Next();
    if (key->empty() || StandsAlone((*key)[0]) || w.Next() != "=") return false;
    *value = w.Next();
    return true;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.emplace_back(text, at, end - at);
        at = end;
    }
    return lines;
}

// The whole file; nothing when it cannot be read (a missing file reads as
// empty when missingIsEmpty).
std::optional<std::string> ReadAll(const std::string& file, bool missingIsEmpty) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (missingIsEmpty && access(file.c_str(), F_OK) != 0 && errno == ENOENT) return std::string();
        return std::nullopt;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return all.str();
}

// Replaces the file by a copy holding text: written beside it, synced,
// renamed over it.
bool ReplaceFile(const std::string& file, const std::string& text) {
    std::string temp = file + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string QvConfigPath() { return plWinDir() + "/qvconfig.ini"; }

bool HasProfileSection(const std::string& file, std::string_view section) {
    const std::optional<std::string> text = ReadAll(file, false);
    if (!text) return false;
    for (const std::string& line : LinesOf(*text)) {
        const auto name = HeaderName(line);
        if (name && SameText(*name, section)) return true;
    }
    return false;
}

std::optional<std::string> ReadProfileKey(const std::string& file, std::string_view section, std::string_view key) {
    const std::optional<std::string> text = ReadAll(file, false);
    if (!text) return std::nullopt;
    bool inSection = false;
    for (const std::string& line : LinesOf(*text)) {
        if (const auto name = HeaderName(line)) {
            // The first section of that name counts, as for the engine.
            if (inSection) return std::nullopt;
            inSection = SameText(*name, section);
            continue;
        }
        std::string_view k, v;
        if (inSection && KeyLine(line, &k, &v) && SameText(k, key)) return std::string(v);
    }
    return std::nullopt;
}

bool WriteProfileKey(const std::string& file, std::string_view section, std::string_view key,
                     std::string_view value) {
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    const std::optional<std::string> text = ReadAll(file, true);
    if (!text) return false;
    std::vector<std::string> lines = LinesOf(*text);
    const std::string entry = std::string(key) + " = " + std::string(value) + "\n";

    std::size_t header = lines.size(), end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = HeaderName(lines[i]);
        if (!name) continue;
        if (header != lines.size()) {
            end = i;
            break;
        }
        if (SameText(*name, section)) header = i;
    }
    if (header == lines.size()) {
        if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
        lines.push_back("[" + std::string(section) + "]\n");
        lines.push_back(entry);
    } else {
        bool replaced = false;
        for (std::size_t i = header + 1; i < end && !replaced; ++i) {
            std::string_view k, v;
            if (KeyLine(lines[i], &k, &v) && SameText(k, key)) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            // After the section's last line that is not blank.
            std::size_t at = end;
            while (at > header + 1 && Readable(lines[at - 1]).find_first_not_of(" \t") == std::string_view::npos)
                --at;
            if (at > 0 && lines[at - 1].back() != '\n') lines[at - 1] += '\n';
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l;
    return ReplaceFile(file, out);
}

bool EnsureUserFileObjectsKey(std::string_view databaseName) {
    const std::string file = QvConfigPath();
    // Without a section there is no database yet; the first start writes
    // the whole section.
    if (!HasProfileSection(file, databaseName) || ReadProfileKey(file, databaseName, "DB_USRFO")) return true;
    return WriteProfileKey(file, databaseName, "DB_USRFO", "1");
}
