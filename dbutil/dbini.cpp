// One text-and-number key of any section of any ini file, read and written
// through the configuration reader, and the list of database sections of
// qvconfig.ini.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/include/qvapiut.h"
#include "dbutil/dbopt.h"
#include "plat/plwindir.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int INI_FAILED = -1;
constexpr std::size_t WINDIR_MAX = 80;
constexpr int LINE_PIECE = 80;  // pieces of at most 79 characters

// One block for the process: first the name pointers, then the names. The
// next GetSections writes over it.
alignas(char*) unsigned char SectionBlock[SECTION_BUFFER_SIZE];

// The name of a section line (after the "[" and any blanks, up to a blank,
// "]" or the line's end) and its length.
std::size_t SectionName(const char* line, const char** name) {
    const char* p = line + 1;
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end != '\0' && *end != ' ' && *end != '\t' && *end != ']' && *end != '\n' && *end != '\r') ++end;
    *name = p;
    return static_cast<std::size_t>(end - p);
}

// Calls fn(name, length) for every section line of the file; a piece that
// continues a longer line is no line of its own.
template <typename Fn>
void ForEachSection(std::FILE* f, Fn fn) {
    char piece[LINE_PIECE];
    bool lineStart = true;
    while (std::fgets(piece, sizeof piece, f) != nullptr) {
        if (lineStart && piece[0] == '[') {
            const char* name = nullptr;
            const std::size_t len = SectionName(piece, &name);
            fn(name, len);
        }
        lineStart = std::strchr(piece, '\n') != nullptr;
    }
}

}  // namespace

void* GetSectionBuffer(std::size_t size) {
    return size < SECTION_BUFFER_SIZE ? SectionBlock : nullptr;
}

RETCODE IniReadFile(const char* file, const char* section, const char* key, const char* defaultText,
                    char* text, SDWORD textSize, const char* defaultNumber, char* number, SDWORD numberSize) {
    const auto tsize = textSize > 0 ? static_cast<std::size_t>(textSize) : 0;
    const auto nsize = numberSize > 0 ? static_cast<std::size_t>(numberSize) : 0;
    if (text != nullptr && tsize > 0) text[0] = '\0';
    if (number != nullptr && nsize > 0) number[0] = '\0';

    ConfigFile cf = {};
    CfgPathNum value = {};
    int rc = section != nullptr && key != nullptr ? proc_file_open(&cf, file, section, "r") : ERR_CFG_NO_SEC;
    if (rc == 0) rc = proc_get_para(&cf, nullptr, key, &value, CFG_PATH_NUM, 0);
    if (rc != 0) {
        proc_file_close(&cf);
        if (defaultText != nullptr && text != nullptr) CopyTruncated(text, defaultText, tsize);
        if (defaultNumber != nullptr && number != nullptr) CopyTruncated(number, defaultNumber, nsize);
        return INI_FAILED;
    }
    value.path[sizeof value.path - 1] = '\0';
    char digits[16];
    std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value.number));
    int cut = 0;
    if (text != nullptr) cut |= CopyTruncated(text, value.path, tsize);
    if (number != nullptr) cut |= CopyTruncated(number, digits, nsize);
    if (proc_file_close(&cf) != 0) return INI_FAILED;
    return static_cast<RETCODE>(cut);
}

RETCODE IniWriteFile(const char* file, const char* section, const char* key, const char* text,
                     const char* number) {
    if (section == nullptr || key == nullptr || text == nullptr || number == nullptr) return INI_FAILED;
    CfgPathNum value = {};
    if (CopyTruncated(value.path, text, sizeof value.path) != 0) return INI_FAILED;
    // The number must be a positive 32-bit value; what cannot be one fails
    // rather than being stored cut.
    errno = 0;
    const long long n = std::strtoll(number, nullptr, 10);
    if (errno != 0 || n <= 0 || n > INT32_MAX) return INI_FAILED;
    value.number = static_cast<std::int32_t>(n);

    ConfigFile cf = {};
    if (proc_file_open(&cf, file, section, "r+") != 0) {
        proc_file_close(&cf);
        return INI_FAILED;
    }
    const int rc = proc_insert(&cf, key, &value, CFG_PATH_NUM, 0);
    const int closed = proc_file_close(&cf);
    return rc == 0 && closed == 0 ? 0 : INI_FAILED;
}

RETCODE GetSections(SWORD* count, char*** names) {
    if (count == nullptr || names == nullptr) return INI_FAILED;
    *count = 0;
    char dir[WINDIR_MAX + 2];
    plWinDirInto(dir, sizeof dir);
    char path[sizeof dir + 16];
    std::snprintf(path, sizeof path, "%s%s", dir, "qvconfig.ini");
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return ERR_NO_CFG_FL;

    std::size_t sections = 0, needed = 0;
    ForEachSection(f, [&](const char*, std::size_t len) {
        ++sections;
        needed += len + 1 + sizeof(char*);
    });
    void* block = GetSectionBuffer(needed);
    if (block == nullptr) return std::fclose(f) != 0 ? ERR_CFG_CLOSE : INI_FAILED;

    auto** list = static_cast<char**>(block);
    char* next = reinterpret_cast<char*>(list + sections);
    char* const end = static_cast<char*>(block) + SECTION_BUFFER_SIZE;
    std::size_t kept = 0, seen = 0;
    std::rewind(f);
    ForEachSection(f, [&](const char* name, std::size_t len) {
        // The file may have grown since the count: never more than counted,
        // never past the block.
        if (seen++ >= sections || next + len + 1 > end) return;
        char* copy = next;
        std::memcpy(copy, name, len);
        copy[len] = '\0';
        next += len + 1;
        if (len == 0) return;
        if (kept > 0) {
            utStrUpper(copy, copy, 0);
            for (std::size_t i = 0; i < kept; ++i) {
                utStrUpper(list[i], list[i], 0);
                if (std::strcmp(list[i], copy) == 0) return;
            }
        }
        list[kept++] = copy;
    });
    if (std::fclose(f) != 0) return ERR_CFG_CLOSE;
    *count = static_cast<SWORD>(kept);
    *names = list;
    return 0;
}
