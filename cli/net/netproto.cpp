// The request protocol's classes, reply rule and byte images.
#include "cli/net/netproto.h"

#include <cstring>

#include "ut/src/utle.h"
#include "ut/src/utstr.h"

// Sorts result codes into classes, decides what a reply may carry after its header, and turns
// headers, error blocks and queue entries into little-endian bytes and back. The reply rule is
// layered: netReplyCarriesBody gives the yes or no, netReplyBodyFlags narrows the flags with it,
// and netApplyReplyRule writes the result into an outgoing header. Encoders and decoders work in
// pairs on the same fixed offsets, so a layout change has to reach both halves and the struct. No
// state is kept between calls.
NetResultClass netResultClass(int code) {
    if (code == 0) return NET_RC_SUCCESS;
    if (code > 0 && code < NET_CODE_FAILURE) return NET_RC_WARNING;
    // The higher threshold goes first because 20000 also passes the test against 10000. A negative
    // code such as -1 matches none of the tests and ends as a failure.
    if (code >= NET_CODE_SESSION_LOST) return NET_RC_SESSION_LOST;
    if (code >= NET_CODE_ROLLED_BACK) return NET_RC_ROLLED_BACK;
    return NET_RC_FAILURE;
}

namespace {

// Kinds whose failure replies of 100-9999 still carry result data.
bool carriesAfterFailure(int kind) {
    return kind == NET_REQ_EXECUTE || kind == NET_REQ_FETCH || kind == NET_REQ_EXEC_DIRECT ||
           kind == NET_REQ_STATISTICS || kind == NET_REQ_SPECIAL_COLUMNS;
}

}  // namespace

// Negative codes take the last return together with 0 to 99, so for them the kind is not
// consulted.
bool netReplyCarriesBody(int kind, int code) {
    if (code >= NET_CODE_ROLLED_BACK) return false;
    if (code >= NET_CODE_FAILURE) return carriesAfterFailure(kind);
    return true;
}

std::uint16_t netReplyBodyFlags(int kind, int code, std::uint16_t flags) {
    if (!netReplyCarriesBody(kind, code)) return 0;
    if (code < NET_CODE_FAILURE) return flags;
    // With flags 0x13 and code 5000, kind 2 keeps 0x02 here, while kind 4 keeps 0x03 below and
    // loses the cursor-name bit 0x10.
    if (kind == NET_REQ_EXECUTE || kind == NET_REQ_FETCH) return flags & NET_FLAG_ROWS;
    return flags & (NET_FLAG_DESCRIBE | NET_FLAG_ROWS);
}

// The flags are masked using the code already stored in the header, so the code must be set first.
// c is left alone, and below 10000 so are a and b, even when the flags drop to 0.
void netApplyReplyRule(int kind, ReplyHeader* h) {
    h->flags = netReplyBodyFlags(kind, h->code, h->flags);
    if (h->code >= NET_CODE_ROLLED_BACK) {
        h->a = 0;
        h->b = 0;
    }
}

int netErrorQueueUnread(std::int32_t first, std::int32_t end) {
    if (first < 0 || first >= NET_QUEUE_ENTRIES || end < 0 || end >= NET_QUEUE_ENTRIES) return -1;
    // Adding 64 keeps the dividend from going negative, since % takes its sign: first 62 and end 1
    // give (1 - 62 + 64) % 64 = 3. Equal indexes mean empty, so the largest count is 63.
    return (end - first + NET_QUEUE_ENTRIES) % NET_QUEUE_ENTRIES;
}

// The int arguments are cut to 16 bits, so a wider value must be split with netHighWord and
// netLowWord first; 70000 in one word would arrive as 4464.
RequestHeader netRequestHeader(int kind, int w1, int w2, int w3, std::int32_t id, std::int32_t e) {
    RequestHeader h{};
    h.magic = NET_REQUEST_MAGIC;
    h.kind = static_cast<std::int16_t>(kind);
    h.w1 = static_cast<std::int16_t>(w1);
    h.w2 = static_cast<std::int16_t>(w2);
    h.w3 = static_cast<std::int16_t>(w3);
    h.id = id;
    h.e = e;
    return h;
}

ReplyHeader netReplyHeader(int code, std::uint16_t flags, std::int32_t a, std::int32_t b, std::int32_t c) {
    ReplyHeader h{};
    h.magic = NET_REPLY_MAGIC;
    h.code = static_cast<std::int16_t>(code);
    h.flags = flags;
    h.a = a;
    h.b = b;
    h.c = c;
    return h;
}

namespace {

// The cast to unsigned keeps the bit pattern, so -2 is stored as FE FF and getI16 restores the
// sign.
void putI16(unsigned char* p, std::int16_t v) { lePut16(p, static_cast<std::uint16_t>(v)); }
void putI32(unsigned char* p, std::int32_t v) { lePut32(p, static_cast<std::uint32_t>(v)); }
std::int16_t getI16(const unsigned char* p) { return static_cast<std::int16_t>(leGet16(p)); }
std::int32_t getI32(const unsigned char* p) { return static_cast<std::int32_t>(leGet32(p)); }

}  // namespace

void netEncodeRequestHeader(const RequestHeader& h, unsigned char out[20]) {
    lePut32(out, h.magic);
    putI16(out + 4, h.kind);
    putI16(out + 6, h.w1);
    putI16(out + 8, h.w2);
    putI16(out + 10, h.w3);
    putI32(out + 12, h.id);
    putI32(out + 16, h.e);
}

RequestHeader netDecodeRequestHeader(const unsigned char in[20]) {
    RequestHeader h{};
    // The magic is handed back as read; comparing it with NET_REQUEST_MAGIC is left to the caller.
    h.magic = leGet32(in);
    h.kind = getI16(in + 4);
    h.w1 = getI16(in + 6);
    h.w2 = getI16(in + 8);
    h.w3 = getI16(in + 10);
    h.id = getI32(in + 12);
    h.e = getI32(in + 16);
    return h;
}

void netEncodeReplyHeader(const ReplyHeader& h, unsigned char out[20]) {
    lePut32(out, h.magic);
    putI16(out + 4, h.code);
    lePut16(out + 6, h.flags);
    putI32(out + 8, h.a);
    putI32(out + 12, h.b);
    putI32(out + 16, h.c);
}

ReplyHeader netDecodeReplyHeader(const unsigned char in[20]) {
    ReplyHeader h{};
    h.magic = leGet32(in);
    h.code = getI16(in + 4);
    h.flags = leGet16(in + 6);
    h.a = getI32(in + 8);
    h.b = getI32(in + 12);
    h.c = getI32(in + 16);
    return h;
}

void netEncodeErrorBlock(const ErrorBlock& e, unsigned char out[108]) {
    putI32(out, e.line);
    putI32(out + 4, e.value1);
    putI32(out + 8, e.value2);
    putI32(out + 12, e.value3);
    std::memcpy(out + 16, e.file, NET_FILE_FIELD_LEN);
    // The whole field is copied, including bytes after the terminator, which fills the image
    // exactly: 28 + 80 = 108.
    std::memcpy(out + 28, e.text, NET_ERROR_TEXT_LEN);
}

ErrorBlock netDecodeErrorBlock(const unsigned char in[108]) {
    ErrorBlock e{};
    e.line = getI32(in);
    e.value1 = getI32(in + 4);
    e.value2 = getI32(in + 8);
    e.value3 = getI32(in + 12);
    std::memcpy(e.file, in + 16, NET_FILE_FIELD_LEN);
    std::memcpy(e.text, in + 28, NET_ERROR_TEXT_LEN);
    return e;
}

void netEncodeQueueEntry(const ErrorQueueEntry& q, unsigned char out[84]) {
    putI16(out, q.code);
    putI16(out + 2, q.reserved);
    std::memcpy(out + 4, q.text, NET_ERROR_TEXT_LEN);
}

ErrorQueueEntry netDecodeQueueEntry(const unsigned char in[84]) {
    ErrorQueueEntry q{};
    q.code = getI16(in);
    q.reserved = getI16(in + 2);
    std::memcpy(q.text, in + 4, NET_ERROR_TEXT_LEN);
    return q;
}

ErrorBlock netErrorBlock(std::int32_t line, const char* source, const char* text, std::int32_t value1,
                         std::int32_t value2, std::int32_t value3) {
    ErrorBlock e{};
    e.line = line;
    e.value1 = value1;
    e.value2 = value2;
    e.value3 = value3;
    utSrcFileName(e.file, source);
    if (text != nullptr) {
        // Stopping at 79 leaves the last byte zero from the initialization above, which terminates
        // even a 200-character text.
        std::size_t n = strnlen(text, NET_ERROR_TEXT_LEN - 1);
        std::memcpy(e.text, text, n);
    }
    return e;
}
