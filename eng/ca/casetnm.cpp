// The exported rename of a database in its data file's system page.
#include <cctype>
#include <cstring>

#include "eng/ca/casyspg.h"
#include "eng/db/dbapi.h"
#include "eng/engut/engle.h"
#include "plat/plfile.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

constexpr std::size_t kNameMax = 18;
// Must reach past both the system mark and the whole name field, as both are checked in this one
// read.
constexpr std::size_t kHead = 256;  // the part of the page that holds the name

// The callers' names are copied, never changed in place: they may be
// constant texts.
bool upperName(const char* in, char out[kNameMax + 1]) {
    if (in == nullptr) return false;
    // Looking at one byte more than allowed is enough to tell a name that is too long.
    std::size_t n = strnlen(in, kNameMax + 1);
    if (n == 0 || n > kNameMax) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
    out[n] = '\0';
    return true;
}

// Closes the file on every return path of setDbName once it has been opened.
struct FileCloser {
    PlFile f = PL_NO_FILE;
    ~FileCloser() {
        if (f != PL_NO_FILE) plFileClose(f);
    }
};

}  // namespace

// Writes only after the page's mark and its recorded name have matched. Returns -4 when the file
// cannot be opened, -1 for a failed read, write or sync, -2 for a wrong mark and -3 for another
// name.
std::int32_t setDbName(const char* oldName, const char* newName) {
    char oldUp[kNameMax + 1];
    char newUp[kNameMax + 1];
    if (!upperName(oldName, oldUp) || !upperName(newName, newUp)) return ERR_INV_DBNAME;

    char path[80] = {};
    {
        ConfigFile cf{};
        int rc = proc_file_open(&cf, nullptr, oldUp, "r");
        if (rc == RTN_OK) rc = proc_get_para(&cf, nullptr, "DB_DBFIL", path, CFG_DBFIL, sizeof path);
        proc_file_close(&cf);
        if (rc != RTN_OK) return rc;
    }
    path[sizeof path - 1] = '\0';

    FileCloser file;
    if (plFileOpen(path, PL_OPEN_RW, &file.f) != 0) return -4;
    unsigned char head[kHead];
    std::size_t done = 0;
    if (plFileRead(file.f, head, kHead, SYSPAGE_SIZE, &done) != 0 || done != kHead) return -1;
    if (leGet32(head + SP_OFF_SYS_MARK) != SYSPAGE_MARK) return -2;
    // The field is zero-padded, without a terminator at 18 characters. Comparing all of it keeps
    // ABC from matching ABCD.
    char recorded[kNameMax] = {};
    std::memcpy(recorded, oldUp, std::strlen(oldUp));
    if (std::memcmp(recorded, head + SP_OFF_NAME, kNameMax) != 0) return -3;
    char field[kNameMax] = {};
    std::memcpy(field, newUp, std::strlen(newUp));
    // Only the name's 18 bytes are written; the padding also wipes the tail of a longer old name.
    if (plFileWrite(file.f, field, kNameMax, SYSPAGE_SIZE + SP_OFF_NAME) != 0) return -1;
    if (plFileSync(file.f) != 0) return -1;
    return RTN_OK;
}
