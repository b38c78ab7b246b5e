// The frame that every statement request follows: the recovery point for a
// request body shorter than the handler reads, the statement of the header's
// id (refused with 6104 before any work when the id is outside 0-47 or names
// a free slot), the reset of its error record, the cleared reply, the work,
// the error part of the reply, the pieces and the turn.
#pragma once
#include <cstdint>

#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"

constexpr int SV_FRAME_EXTRA = 6;

struct SvFrame {
    SDCB* session;
    MessageBlock* block;
    const RequestHeader* header;
    SCMD* stmt;             // the header's statement; null for kind 8
    ReplyBlock* reply;      // the statement's reply, the session's for kinds 7-9
    void* errorBlock;       // whose error record fills the reply's error part
    bool errorFilled;       // the work filled the reply's error part itself
    int nExtra;
    const void* extra[SV_FRAME_EXTRA];
    std::int32_t extraLength[SV_FRAME_EXTRA];

    // A piece that follows the reply when the protocol lets the reply carry
    // one (below 100 always, 100-9999 for kinds 2-4, 16 and 18).
    void addPiece(const void* data, std::int32_t length) {
        if (nExtra < SV_FRAME_EXTRA) {
            extra[nExtra] = data;
            extraLength[nExtra] = length;
            ++nExtra;
        }
    }
};

// The work of one request: its result code. It may fill the reply's words,
// point errorBlock elsewhere and add pieces.
using SvFrameWork = int (*)(SvFrame* frame);

// Runs work in the frame and answers; the reply's code, or the message
// block's code when the body ran short (then nothing is answered).
int svStatementFrame(SDCB* session, MessageBlock* block, const RequestHeader* header, SvFrameWork work);

// Answers 6104 with bad as first value in the session's reply (the refusal
// of a request naming no statement); returns 6104.
int svRefuseStatementId(SDCB* session, MessageBlock* block, std::int32_t bad);

// Puts the reply (20 bytes below 100, else 128) and turns the block; the
// reply's code.
int svSendReply(MessageBlock* block, const ReplyBlock* reply);

// Request kinds 8 (allocate a statement), 9 (close, drop or cancel it) and
// 17 (the queued messages of the session or of a statement).
int svAllocStmtRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svFreeStmtRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svErrorRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
