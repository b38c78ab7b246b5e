// The configuration file qvconfig.ini: one section per database, lines
// "KEY = value". Reading one keyword of one section by a value kind, writing
// one keyword back through a temporary copy, and appending a new section.
// Every routine returns 0 or an error code of uterrno.h; none raises.
#pragma once
#include <cstdint>

#include "ut/src/utexport.h"

// Longest line the file may hold (what counts is the part before a ";").
constexpr int CFG_MAX_LINE = 255;
// Longest keyword, section name and path (each field is 80 bytes with NUL).
constexpr int CFG_MAX_NAME = 79;
// An errText buffer given to these routines must hold this many bytes.
constexpr int CFG_ERRTEXT_SIZE = 80;
// Most file names a DB_JNFIL list holds; each entry is 80 bytes.
constexpr int CFG_MAX_JNFIL = 8;

// Value kinds of proc_get_para and proc_insert.
enum ConfigValueKind : int {
    CFG_TEXT = 0x1000,      // one token of text
    CFG_INT = 0x2000,       // decimal integer of 1, 2 or 4 bytes, with default
    CFG_PATH_NUM = 0x9000,  // CfgPathNum: path and number; key case kept
    CFG_INT2 = 0xA000,      // read as CFG_INT; written as text
    CFG_TIME = 0xB000,      // time text to a TimeVal (utdate.h)
    CFG_DBFIL = 0xC000,     // data file path (default <section>.DB)
    CFG_BBFIL = 0xC100,     // blob file path (default <section>.BB)
    CFG_TPFIL = 0xC200,     // temporary file path (default <section>.TMP)
    CFG_INTERVAL = 0xC400,  // interval text to an Interval (i32 seconds)
    CFG_LINE = 0xC800,      // the rest of the line after "="
    CFG_JNFIL = 0xD000,     // up to 8 journal file paths of 80 bytes each
};

struct CfgStream;  // the open file behind a handle

// The handle of one open configuration file at one section. A handle whose
// bytes are all zero counts as not open.
struct ConfigFile {
    char path[80];          // full path of the configuration file
    char section[80];       // section name, upper case
    char openedPath[80];    // the path as opened; "" until the file opens
    CfgStream* stream;      // the open file, or null
    std::int32_t sectionOffset;  // file position just after the section's header line
};

// The record of kind CFG_PATH_NUM: a full path and a number (a page count).
struct CfgPathNum {
    char path[80];
    std::int32_t number;
};
static_assert(sizeof(CfgPathNum) == 84, "a path-and-number record is 84 bytes");

// One row of the built-in defaults. Only rows with numeric 1 give a default;
// the others name keys that must be present when read as integers.
struct ConfigDefaultRow {
    char key[10];           // NUL padded
    std::uint16_t numeric;
    std::int32_t value;
};
static_assert(sizeof(ConfigDefaultRow) == 16, "a defaults row is 16 bytes");

constexpr int CFG_NUM_DEFAULTS = 55;
extern const ConfigDefaultRow ConfigDefaults[CFG_NUM_DEFAULTS];

// The row of a keyword (compared exactly, upper case), or null.
const ConfigDefaultRow* utCfgFindDefault(const char* keyword);

extern "C" {

// Opens <Windows directory>/fileName ("qvconfig.ini" when null) with a stdio
// mode ("r", "r+", ...) and finds the section (any case). 8007 when the file
// cannot be opened or has no such section; the file is then closed, and
// openedPath tells whether it opened at all.
UT_EXPORT int proc_file_open(ConfigFile* cf, const char* fileName, const char* section, const char* mode);

// Closes the file when open. 8010 when the close fails; the handle is closed
// either way.
UT_EXPORT int proc_file_close(ConfigFile* cf);

// Reads one keyword of the section into out by kind. size bounds a text
// (0: no bound, out then holds 256 bytes) or a path (at most 80 bytes, also
// when 0), or gives an integer's width (1, 2 or 4). CFG_PATH_NUM fills a
// CfgPathNum; CFG_JNFIL writes one 80-byte entry per name read and nothing
// more (out holds 8 entries). CFG_TIME and CFG_INTERVAL read as 0 when missing.
// errText (null, or CFG_ERRTEXT_SIZE bytes) receives a detail for the message.
// Without an open file every key counts as missing.
UT_EXPORT int proc_get_para(ConfigFile* cf, char* errText, const char* keyword, void* out, int kind, int size);

// Writes "KEY = value" into the section, replacing the keyword's line (its
// comment kept) or adding the line at the section's end. The file is
// rewritten into a temporary copy that replaces it by rename, and the old
// content is kept as the ".bak" file; on any failure the file is unchanged.
// value: CFG_INT an integer of size bytes, CFG_PATH_NUM a CfgPathNum, any
// other kind a text (at most size bytes when size > 0).
UT_EXPORT int proc_insert(ConfigFile* cf, const char* keyword, const void* value, int kind, int size);

}  // extern "C"

// Makes sure the section exists, appending "[section]" and a DB_DBDir line
// (the working directory) when it does not; the handle is left open at it.
// 8008 when the section cannot be made.
int utCfgAddSection(ConfigFile* cf, const char* fileName, const char* section);

// The full path of a file named in the section: DB_DBDIR, a separator and the
// name; the name itself when the section has no DB_DBDIR. out holds 80 bytes;
// 8003 when the path would not fit.
int utCfgFullPath(ConfigFile* cf, char* errText, const char* name, char* out);
