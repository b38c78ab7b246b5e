// Compiled predicates and expressions: the PredBlock layout, the operation
// words of its program, the operator table, the host-description entry, the
// data area and the check-constraint set of a table.
//
// A block is one position-independent run of bytes: it holds no pointer,
// every offset counts from byte 28 (the first byte after the header), so a
// block copied to another address (a scan's copy, a stored check constraint)
// evaluates the same. The layout is little-endian and byte-exact; the header
// is read and written through the packed record below.
//
// Sections, each ending where the next begins (offsets from byte 28):
//   start key        [stoff, spoff)      stoff is always 0
//   stop key         [spoff, xstoff)
//   extra start key  [xstoff, xspoff)
//   extra stop key   [xspoff, ooff)
//   program          [ooff, hoff)        u16 operation words, prefix order
//   host descs       [hoff, doff)        12-byte PredHostDesc entries
//   data area        [doff, tlen2 - 28)  a value image (below)
//   free room        [tlen2, tlen)       bytes of run-time values (binder)
// Key sections are allocated with even lengths; a key section counts as
// empty unless (start + 1) rounded down to even is below its end. The host
// section counts as empty unless (hoff + 3) rounded down to a multiple of 4
// is below doff (doff is hoff rounded up to a multiple of 4).
//
// Value image (keys and the data area): u16 directory, entry 0 = directory
// length in bytes (= offset of the first value), entry i = ValueKind of value
// i in the top 4 bits and the offset (from the image's start) at which value
// i ends in the low 12 bits; value i occupies [entry(i-1) & 0xFFF,
// entry(i) & 0xFFF). In the data area, entry 0's top bits are 0 and the
// directory has an even number of entries (a trailing 0 entry pads it), so
// the first value is 4-byte aligned. Data-area value bytes by kind:
//   INT 4-byte signed; FLT 8-byte double (also for 4-byte float constants);
//   DEC a PackedDecimal in a 12-byte slot; OID 8 bytes;
//   CHAR, BIN a u16 byte length, then the bytes; slot (length + 5) & ~3.
// Constants are values 1 .. number of constants; the run-time values (one
// per host description made for the data area) follow. Their directory
// entries and bytes are written by the binder into the room behind tlen2.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the block layout is read in place on little-endian hosts");

constexpr int PD_HDR_LEN = 28;              // header bytes; offsets count from here
constexpr char PD_MARK[4] = {'D', 'P', 'D', 'P'};

struct PredBlock {
    char mark[4];          // "DPDP"
    std::int16_t necol;    // leading key columns fixed by equality
    std::int16_t tlen;     // allocated length of the block (multiple of 8)
    std::int16_t tlen2;    // used length: doff + data-area length + 28
    std::int16_t stoff;    // start key (always 0)
    std::int16_t spoff;    // stop key
    std::int16_t xstoff;   // extra start key
    std::int16_t xspoff;   // extra stop key
    std::int16_t ooff;     // operation program
    std::int16_t hoff;     // host descriptions
    std::int16_t doff;     // data area (multiple of 4)
    std::uint16_t tgcd;    // target TypeCode of an expression's value, 0 none
    std::uint8_t tgpre;    // target precision (DEC)
    std::uint8_t tgsca;    // target scale (DEC)
};
static_assert(sizeof(PredBlock) == PD_HDR_LEN, "the block header is 28 bytes");

// Byte 28 of the block: the base of every section offset.
inline unsigned char* pdBase(PredBlock* b) { return reinterpret_cast<unsigned char*>(b) + PD_HDR_LEN; }
inline const unsigned char* pdBase(const PredBlock* b) {
    return reinterpret_cast<const unsigned char*>(b) + PD_HDR_LEN;
}
inline bool pdHasMark(const PredBlock* b) { return b && std::memcmp(b->mark, PD_MARK, 4) == 0; }

// Length of a key section [start, end) as readers take it.
inline int pdKeyLen(int start, int end) { return ((start + 1) & ~1) < end ? end - start : 0; }
// Length of the host section as readers take it.
inline int pdHostLen(const PredBlock* b) { return ((b->hoff + 3) & ~3) < b->doff ? b->doff - b->hoff : 0; }

// Unaligned little-endian u16/i16 inside a block or image.
inline std::uint16_t pdGetU16(const void* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void pdPutU16(void* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// ---------------------------------------------------------------------------
// Operation words: top two bits the class, low 14 bits the value.
constexpr std::uint16_t PD_WORD_CLASS = 0xC000;
constexpr std::uint16_t PD_WORD_VALUE = 0x3FFF;
constexpr std::uint16_t PD_W_OP = 0x0000;  // operator code (PredOpTable row)
constexpr std::uint16_t PD_W_OD = 0x4000;  // offset (from byte 28) of a data-area directory entry
constexpr std::uint16_t PD_W_OC = 0x8000;  // column of the row under evaluation; 0 = whole row
constexpr std::uint16_t PD_W_OS = 0xC000;  // two words: source number, then column number

// Operator codes, equal to their PredOpTable row.
enum PredOp : std::int32_t {
    PDOP_ERR = 0,
    PDOP_ADD = 1,
    PDOP_SUB = 2,
    PDOP_MUL = 3,
    PDOP_DIV = 4,
    PDOP_PLUS = 5,      // unary +
    PDOP_NEG = 6,       // unary -
    PDOP_AND = 7,
    PDOP_OR = 8,
    PDOP_NOT = 9,
    PDOP_EQ = 10,
    PDOP_NE = 11,
    PDOP_LT = 12,
    PDOP_LE = 13,
    PDOP_GT = 14,
    PDOP_GE = 15,
    PDOP_ESCAPE = 16,
    PDOP_LIKE = 17,
    PDOP_MATCH = 18,
    PDOP_CASEMATCH = 19,
    PDOP_ISNULL = 20,
    PDOP_I2F = 21,
    PDOP_F2I = 22,
    PDOP_MIN = 23,
    PDOP_MAX = 24,
    PDOP_AVG = 25,
    PDOP_SUM = 26,
    PDOP_COUNT = 27,
    PDOP_IN = 28,
    PDOP_ABS = 29,
    PDOP_CURRENT = 30,
    PDOP_AGG = 31,
    PDOP_ANY = 32,
    PDOP_ALL = 33,
    PDOP_EXISTS = 34,
    PDOP_UDFB = 35,
    PDOP_UDFE = 36,
};
constexpr int PD_OP_COUNT = 37;

struct PredOpRow {
    const char* text;
    std::int32_t arity;   // 1 unary, 2 binary, 4 aggregate step, 5 call bracket, 0 none
    std::int32_t code;
};
extern const PredOpRow PredOpTable[PD_OP_COUNT];

// The operator code of a query-tree operator kind (60-82, 90-98), or -1.
int utPredOpMap(int qtKind);

// ---------------------------------------------------------------------------
// Host descriptions: where a run-time value (host parameter, outer column)
// is written into the block before each use.
enum PredHostKind : std::uint8_t {
    PDH_PARM = 0,     // host parameter
    PDH_XKEY = 1,     // host parameter whose value goes into an extra key
    PDH_OUTER = 2,    // column of an outer source
};

struct PredHostDesc {
    std::uint8_t kind;     // PredHostKind
    std::uint8_t hid;      // host parameter number (kinds 0, 1)
    std::uint8_t source;   // source number (kind 2)
    std::uint8_t column;   // column number (kind 2)
    std::int16_t off;      // offset (from byte 28) of the directory entry the value fills
    std::int16_t type;     // SDT of the key column (key entries)
    std::int16_t length;   // length of the key column (key entries)
    std::int16_t op;       // query-tree comparison kind 60-65 of the key term (key entries)
};
static_assert(sizeof(PredHostDesc) == 12, "a host description is 12 bytes");

// A key entry has off below ooff; its key section follows from spoff,
// xstoff and xspoff. Data-area entries fill only kind, hid or source and
// column, and off.

// ---------------------------------------------------------------------------
// Key images: entry 0 of a start or stop key is (key columns + 2) x 2;
// entry i is key column i; the last entry is a marker. A zero-length entry
// is a marker: kind BIN (0) the low marker (before every value of its
// column), kind NULL (0xF000) the high marker (after them).
// Flags in the top bits of the extra start key's entry 0:
constexpr std::uint16_t PD_XKEY_REVERSE = 0x2000;  // alternatives in descending order
constexpr std::uint16_t PD_XKEY_MERGED = 0x1000;   // alternatives already merged
// The top bits of the extra stop key's entry 0 hold the IN column's kind.

// Maximum length of one key image; the key builders' buffer holds two.
constexpr int PD_KEY_IMAGE = 1024;
constexpr int PD_KEY_BUFFER = 2051;

// ---------------------------------------------------------------------------
// PredSet: a table's check constraints. A header of i16 offsets from the
// set's first byte: word 0 the table constraint (0 none), word c (1 .. column
// count) the constraint of column c (0 none); a negative word names two
// blocks, the first at its absolute value and the second right behind it (at
// that offset plus the first block's tlen). A column constraint is evaluated
// with column 1 standing for the constrained column.
