// The request protocol between the client API and the SQL engine, one
// definition for both sides: the request kinds, the request and reply
// headers, the error block, the error queue, the result-code classes and the
// rule that says what a reply carries after its header.
//
// Every image here is little-endian and byte-exact. The structs have exactly
// the wire layout (checked below), so the in-process transport can hand them
// over by reference; the encode/decode helpers write and read the same images
// byte by byte for code that holds raw bytes. Peers of another byte order are
// served by the converters of ut/src/utswap.h, applied by the message layer
// only when the block's swap flag is set.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "wire structs are handed over in place: the host must be little-endian");

// ---------------------------------------------------------------------------
// Marks and fixed values.
constexpr std::uint32_t NET_REQUEST_MAGIC = 0x51535153;  // "SQSQ" in memory order
constexpr std::uint32_t NET_REPLY_MAGIC = 0x4D524D52;    // "RMRM" in memory order
constexpr std::int32_t NET_PROTOCOL_VERSION = 512;       // e of every login
constexpr std::int32_t NET_ROW_BLOCK_SIZE = 8192;        // row-block size the client asks for

// Request kinds (RequestHeader.kind). Kind 0 and anything outside 1-20 is
// answered as an invalid request.
enum NetRequestKind : std::int16_t {
    NET_REQ_PREPARE = 1,
    NET_REQ_EXECUTE = 2,
    NET_REQ_FETCH = 3,
    NET_REQ_EXEC_DIRECT = 4,
    NET_REQ_PUT_DATA = 5,
    NET_REQ_GET_DATA = 6,
    NET_REQ_SET_CURSOR_NAME = 7,
    NET_REQ_ALLOC_STMT = 8,
    NET_REQ_FREE_STMT = 9,
    NET_REQ_CONNECT = 10,
    NET_REQ_DISCONNECT = 11,
    NET_REQ_COMMIT = 12,
    NET_REQ_ROLLBACK = 13,
    NET_REQ_SET_CONNECT_OPTION = 14,
    NET_REQ_GET_CONNECT_OPTION = 15,
    NET_REQ_STATISTICS = 16,
    NET_REQ_ERROR = 17,
    NET_REQ_SPECIAL_COLUMNS = 18,
    NET_REQ_SET_STMT_OPTION = 19,
    NET_REQ_GET_STMT_OPTION = 20,
};
constexpr int NET_REQ_FIRST = 1;
constexpr int NET_REQ_LAST = 20;

// Connect mode word of the login (RequestHeader.w2 of kind 10).
enum NetConnectMode : std::int16_t {
    NET_CONNECT_PLAIN = 0,   // connect to a started database
    NET_CONNECT_START = 1,   // start the database first
    NET_CONNECT_CREATE = 2,  // create the database
};

// w3 of the login: where the engine runs.
constexpr std::int16_t NET_LOGIN_OVER_TCP = 0;
constexpr std::int16_t NET_LOGIN_IN_PROCESS = 1;

// w1 of kind 9 (free statement).
constexpr std::int16_t NET_FREE_CLOSE = 0;
constexpr std::int16_t NET_FREE_DROP = 1;
constexpr std::int16_t NET_FREE_CANCEL_LONG = 4;

// w1 of kind 17 (error queue).
constexpr std::int16_t NET_QUEUE_CONNECTION = 2;
constexpr std::int16_t NET_QUEUE_STATEMENT = 3;

// ReplyHeader.flags: what follows the header (meaning per kind).
enum NetReplyFlags : std::uint16_t {
    NET_FLAG_DESCRIBE = 0x01,      // kinds 1, 4, 16, 18: a DescribeBlock of a bytes
    NET_FLAG_ROWS = 0x02,          // kinds 2, 3, 4, 16, 18: a RowBlock of b bytes
    NET_FLAG_EXTRA = 0x04,         // kind 20: b bytes of option data
    NET_FLAG_CURSOR_NAME = 0x10,   // kinds 1, 4: an 18-byte cursor name
    NET_FLAG_CONN_QUEUE = 0x20,    // kind 17: the connection's ErrorQueue
    NET_FLAG_STMT_QUEUE = 0x40,    // kind 17: the statement's ErrorQueue
};

constexpr int NET_CURSOR_NAME_LEN = 18;
constexpr int NET_OPTION_TEXT_LEN = 80;  // kind 15, option 1123
constexpr int NET_TABLE_NAME_LEN = 80;   // kind 20, option 1103: one name

// ---------------------------------------------------------------------------
// RequestHeader: 20 bytes, written by the client, read by the engine.
struct RequestHeader {
    std::uint32_t magic;  // NET_REQUEST_MAGIC
    std::int16_t kind;    // NetRequestKind
    std::int16_t w1;
    std::int16_t w2;
    std::int16_t w3;
    std::int32_t id;      // statement id, session id, or 0 for the login
    std::int32_t e;       // a length, a value, or 8192
};
static_assert(sizeof(RequestHeader) == 20);
static_assert(offsetof(RequestHeader, kind) == 4 && offsetof(RequestHeader, w1) == 6 &&
              offsetof(RequestHeader, w2) == 8 && offsetof(RequestHeader, w3) == 10 &&
              offsetof(RequestHeader, id) == 12 && offsetof(RequestHeader, e) == 16);

// ReplyHeader: 20 bytes, written by the engine, read by the client.
struct ReplyHeader {
    std::uint32_t magic;  // NET_REPLY_MAGIC; the client does not test it
    std::int16_t code;    // result code of the request
    std::uint16_t flags;  // NetReplyFlags
    std::int32_t a;
    std::int32_t b;
    std::int32_t c;
};
static_assert(sizeof(ReplyHeader) == 20);
static_assert(offsetof(ReplyHeader, code) == 4 && offsetof(ReplyHeader, flags) == 6 &&
              offsetof(ReplyHeader, a) == 8 && offsetof(ReplyHeader, b) == 12 &&
              offsetof(ReplyHeader, c) == 16);

constexpr int NET_FILE_FIELD_LEN = 12;   // base name blank-padded to 10, byte 11 zero
constexpr int NET_ERROR_TEXT_LEN = 80;   // zero-terminated

// ErrorBlock: 108 bytes after a ReplyHeader whose code is 100 or more. Only
// the four words at its head are converted between byte orders.
struct ErrorBlock {
    std::int32_t line;
    std::int32_t value1;
    std::int32_t value2;
    std::int32_t value3;
    char file[NET_FILE_FIELD_LEN];
    char text[NET_ERROR_TEXT_LEN];
};
static_assert(sizeof(ErrorBlock) == 108);
static_assert(offsetof(ErrorBlock, file) == 16 && offsetof(ErrorBlock, text) == 28);

// The 128-byte reply area of a session or statement block: the header, then
// the error block. A reply of code 100 or more is sent as all 128 bytes,
// any other as its first 20.
struct ReplyBlock {
    ReplyHeader header;
    ErrorBlock error;
};
static_assert(sizeof(ReplyBlock) == 128);
static_assert(offsetof(ReplyBlock, error) == 20);

// ErrorQueue: 64 entries of 84 bytes after the reply of kind 17 when its
// flags announce it. Circular: the reply's a is the first unread entry, b the
// end (exclusive).
constexpr int NET_QUEUE_ENTRIES = 64;
struct ErrorQueueEntry {
    std::int16_t code;
    std::int16_t reserved;  // written as 0, read by nobody
    char text[NET_ERROR_TEXT_LEN];
};
static_assert(sizeof(ErrorQueueEntry) == 84);
struct ErrorQueue {
    ErrorQueueEntry entry[NET_QUEUE_ENTRIES];
};
static_assert(sizeof(ErrorQueue) == 5376);

// ---------------------------------------------------------------------------
// Result-code classes, as the client classifies every reply.
enum NetResultClass : int {
    NET_RC_SUCCESS = 0,      // 0
    NET_RC_WARNING = 1,      // 1 to 99
    NET_RC_FAILURE = 2,      // 100 to 9999
    NET_RC_ROLLED_BACK = 3,  // 10000 to 19999: the engine rolled the transaction back
    NET_RC_SESSION_LOST = 4, // 20000 and more
};
constexpr int NET_CODE_FAILURE = 100;
constexpr int NET_CODE_ROLLED_BACK = 10000;
constexpr int NET_CODE_SESSION_LOST = 20000;

// The class of a result code (negative codes count as failures).
NetResultClass netResultClass(int code);

// 1 when a reply of this code carries an ErrorBlock right after its header.
inline bool netReplyHasErrorBlock(int code) { return code >= NET_CODE_FAILURE; }

// 1 when a reply of this kind and code may carry more after its header (and
// its ErrorBlock): below 100 every kind as its table says; 100 to 9999 only
// kinds 2 and 3 (a RowBlock) and 4, 16 and 18 (a DescribeBlock, then a
// RowBlock; never the cursor name of kind 4); 10000 and more never, whatever
// the flags say. Both sides follow this rule: the engine sends a reply of
// 10000 or more with flags, a and b set to 0.
bool netReplyCarriesBody(int kind, int code);

// The flags a reader may act on: netReplyCarriesBody applied, and for
// 100-9999 the cursor-name bit of kind 4 dropped. 0 when nothing follows.
std::uint16_t netReplyBodyFlags(int kind, int code, std::uint16_t flags);

// The engine's side of the same rule, applied to a reply header before it
// is sent: flags keep only what netReplyBodyFlags lets through, and a reply
// of 10000 or more also has a and b set to 0.
void netApplyReplyRule(int kind, ReplyHeader* h);

// Number of unread error-queue entries from first to end (exclusive),
// (end - first) modulo 64; -1 when either index lies outside 0-63.
int netErrorQueueUnread(std::int32_t first, std::int32_t end);

// The queue index of the i-th unread entry after first (modulo 64).
inline int netErrorQueueIndex(std::int32_t first, int i) {
    return static_cast<int>((static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(i)) %
                            NET_QUEUE_ENTRIES);
}

// ---------------------------------------------------------------------------
// Builders and byte images.

// A request header with the magic set and the given words.
RequestHeader netRequestHeader(int kind, int w1 = 0, int w2 = 0, int w3 = 0, std::int32_t id = 0,
                               std::int32_t e = 0);

// A reply header with the magic set.
ReplyHeader netReplyHeader(int code, std::uint16_t flags = 0, std::int32_t a = 0, std::int32_t b = 0,
                           std::int32_t c = 0);

// Splits a 32-bit value into the high and low words of a header (the
// row-block size in w1:w2, an offset in w2:w3), and joins them again.
inline std::int16_t netHighWord(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) >> 16);
}
inline std::int16_t netLowWord(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
inline std::int32_t netJoinWords(std::int16_t high, std::int16_t low) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16) |
                                     static_cast<std::uint16_t>(low));
}

// Little-endian images. Encoders write exactly sizeof the struct; decoders
// read exactly that many bytes. Text fields are copied as they stand.
void netEncodeRequestHeader(const RequestHeader& h, unsigned char out[20]);
RequestHeader netDecodeRequestHeader(const unsigned char in[20]);
void netEncodeReplyHeader(const ReplyHeader& h, unsigned char out[20]);
ReplyHeader netDecodeReplyHeader(const unsigned char in[20]);
void netEncodeErrorBlock(const ErrorBlock& e, unsigned char out[108]);
ErrorBlock netDecodeErrorBlock(const unsigned char in[108]);
void netEncodeQueueEntry(const ErrorQueueEntry& q, unsigned char out[84]);
ErrorQueueEntry netDecodeQueueEntry(const unsigned char in[84]);

// Fills an ErrorBlock: line, values, the file field from a source name as
// utSrcFileName forms it, and text cut to 79 bytes and terminated (null: "").
ErrorBlock netErrorBlock(std::int32_t line, const char* source, const char* text, std::int32_t value1 = 0,
                         std::int32_t value2 = 0, std::int32_t value3 = 0);
