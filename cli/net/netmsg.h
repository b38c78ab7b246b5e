// The message layer: every request is written and every reply read through a
// MessageBlock, piece by piece, whatever the transport. netConnect chooses the
// transport for the connection (in-process when the database is to be created
// or its configuration section names no server, TCP otherwise); every other
// operation follows the block's transport mode.
//
// Transport failures while a reply is read: a sender arms the block after a
// successful flush (NetArmed). A read that then fails records its error in
// the block and throws NetTransportFailure with the block's code; the sender
// of the same library catches it and declares the connection lost. Unarmed,
// the failure is only recorded and returned. The exception never leaves the
// library that threw it: no exported C entry point lets it through. A sender:
//
//     if (int rc = netFlush(mb)) return connectionLost(rc);
//     try {
//         NetArmed armed(mb);
//         netGet(mb, &reply, utSwapReplyHeader, sizeof reply);
//         ...
//     } catch (const NetTransportFailure& f) {
//         return connectionLost(f.code);
//     }
#pragma once
#include <cstdint>
#include <exception>

#include "cli/net/netentry.h"
#include "cli/net/netproto.h"
#include "ut/src/utswap.h"

// Transport modes (MessageBlock.mode).
constexpr std::int16_t NET_MODE_TCP = 1;
constexpr std::int16_t NET_MODE_IN_PROCESS = 2;

// Most pieces of one side, and the largest reply kept across a freed session.
constexpr int NET_MAX_PIECES = 16;
constexpr int NET_KEPT_REPLY_MAX = 256;
constexpr int NET_SEND_BUFFER_SIZE = 4096;

// The block's error record, in the ErrorBlock's order of line, values, file
// and text, behind the code and the pending code.
struct NetErrorRecord {
    std::int16_t code;     // last transport error, or the code of the last received ErrorBlock
    std::int16_t pending;  // a failed put, reported by the next flush or turn
    std::int32_t line;
    std::int32_t value1;
    std::int32_t value2;
    std::int32_t value3;
    const char* file;      // source name; a received ErrorBlock's file field lives in fileStore
    char text[NET_ERROR_TEXT_LEN];
};

// One direction of the in-process exchange: a list of pieces that point into
// the writer's memory.
struct NetSide {
    std::int16_t index;  // while written: pieces written; while read: the piece being read
    std::int16_t end;    // while read: pieces written
    std::uint32_t pos;   // offset inside the piece being read
    std::int32_t length[NET_MAX_PIECES];
    const void* data[NET_MAX_PIECES];
};

// In-process part: the engine's session block and the two sides, which swap
// roles at every turn (current is written, the other is read).
struct NetInProcess {
    SDCB* session;         // the engine's session block; null once it was freed
    std::int16_t current;  // 0 or 1
    NetSide side[2];
    std::int32_t keptLength;
    unsigned char kept[NET_KEPT_REPLY_MAX];  // a reply copied out before its session was freed
};

// TCP part (the TCP transport's own fields).
struct NetTcp {
    int socket;               // -1 when closed; a zeroed block has no send buffer and no socket
    std::uint32_t address;    // IPv4, network order
    std::uint16_t port;       // host order
    std::uint16_t probePort;  // 7 in network order once sent, else 0
    std::int32_t buffered;    // bytes waiting in the send buffer
    unsigned char* sendBuffer;
};

// One per connection, allocated zeroed with it. A zeroed block is ready for
// netConnect.
struct MessageBlock {
    NetErrorRecord error;
    std::int32_t sendBufferSize;  // TCP: 0 until the send buffer exists
    std::int16_t swap;            // 1 when the peers' byte orders differ (TCP only)
    std::int16_t mode;            // NET_MODE_TCP or NET_MODE_IN_PROCESS
    std::int16_t sessionEnded;    // set by the engine to 1 or 2: free the session after this reply
    std::int16_t armed;           // 1 while a sender waits for a reply behind an armed read
    char fileStore[NET_FILE_FIELD_LEN];  // file field of the last received ErrorBlock
    NetTcp tcp;
    NetInProcess mul;
};

// Thrown by a read that fails while the block is armed; code is the block's
// error code (21522 over TCP, 21526 or 21525 in-process).
class NetTransportFailure : public std::exception {
public:
    explicit NetTransportFailure(int c) : code(c) {}
    const char* what() const noexcept override { return "transport failure"; }
    int code;
};

// Arms the block for one exchange and disarms it when the exchange ends,
// however it ends.
class NetArmed {
public:
    explicit NetArmed(MessageBlock* b) : block_(b) { block_->armed = 1; }
    ~NetArmed() { block_->armed = 0; }
    NetArmed(const NetArmed&) = delete;
    NetArmed& operator=(const NetArmed&) = delete;

private:
    MessageBlock* block_;
};

// Zeroes the block and marks its socket closed.
void netInitBlock(MessageBlock* block);

// Chooses the transport and logs in (request kind 10). mode: NetConnectMode.
// Returns the reply code (0 or a warning below 100) with the session id, or
// an error code; -1 when the engine library cannot be loaded.
int netConnect(MessageBlock* block, const char* database, const char* user, const char* password,
               std::int32_t* sessionId, int mode, int timeout);

// Sends request kind 11 (shutdown 1: shut the database down afterwards) and
// reads its reply; returns its code. Closes the transport on success.
int netDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown);

// Appends one piece (length bytes at data, converted by convert before it is
// sent to a peer of another byte order; in-process nothing is copied, so data
// must stay valid until the flush). 0, or the block's pending code.
int netPut(MessageBlock* block, const void* data, UtSwapFn convert, std::int32_t length);

// Reads exactly length bytes of the reply into dest and converts them with
// convert when the swap flag is set. 0, or the failure's code (recorded in
// the block; thrown as NetTransportFailure when the block is armed).
int netGet(MessageBlock* block, void* dest, UtSwapFn convert, std::int32_t length);

// Passes over length bytes of the reply; failures as netGet.
int netSkip(MessageBlock* block, std::int32_t length);

// Ends the request and makes the reply readable. 0 or an error code.
int netFlush(MessageBlock* block);

// Ends a reply written on this side (the engine side). The block's error
// code, or the pending code.
int netTurn(MessageBlock* block);

// Closes the transport without a request.
void netClose(MessageBlock* block);

// Records an error in the block (its text emptied) and returns code.
int netSetError(MessageBlock* block, int code, const char* file, int line, std::int32_t value1 = 0,
                std::int32_t value2 = 0, std::int32_t value3 = 0);

// Copies a received ErrorBlock into the block's error record with the reply's
// code; the file field is kept in the block's fileStore.
void netRecordErrorBlock(MessageBlock* block, int code, const ErrorBlock& eb);

// Reads the 108-byte ErrorBlock that follows a reply header of this code
// (converted by utSwap4x4 when the swap flag is set) and records it as
// netRecordErrorBlock does. 0 or the read's failure, as netGet.
int netGetErrorBlock(MessageBlock* block, int code);
