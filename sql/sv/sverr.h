// Errors, replies and the message queue of the session and statement blocks:
// the helpers that add names to an error's text, the reset that every
// request starts with, the queue that a statement or the session fills with
// further messages, and the copy of an error record into a reply. The
// recorder itself (svSetError, svRaiseError, svFormatErrorText) is declared
// with the blocks in sql/lx/lxsess.h.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

// The error record of a session or statement block; null for any other.
SvErrorRecord* svErrorRecordOf(void* block);

// 1 when code, less 0, 10000, 20000 or 30000, lies in 100-2999 or 8000-8299:
// a code that the storage engine reports with its own details.
bool svIsEngineCode(int code);

// ": owner.name", or ": name" when the owner is empty, as the block's error
// text; owner up to 8 and name up to 18 characters, trailing blanks dropped,
// a null pointer counting as empty.
void svErrorTextName(void* block, const char* owner, const char* name);

// ": owner.table.column", ": table.column" when the owner is empty, or
// ": column" when the table is empty (8, 18, 18 characters).
void svErrorTextColumn(void* block, const char* owner, const char* table, const char* column);

// ": " and the name into the session's error text: at most min(length, 77)
// characters, ending before the first blank.
void svFmtNameArg(SDCB* session, const char* name, int length);

// Clears the block's error record but its code and pending code, and drops
// the unread queued messages.
void svResetStmtError(void* block);

// Points the block's queue pointer at its own queue and empties it.
void svResetMessages(void* block);

// Appends a message to the block's queue; 0, or 31 (ERR_ERRQ_FULL) when 63
// entries are written (nothing is stored then).
int svPushMessage(void* block, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The number of unread entries of the block's queue (0 for a block that is
// neither a session nor a statement).
int svMessageCount(void* block);

// Zeroes a reply block and sets its mark; flags 0.
void svClearReply(ReplyBlock* reply);

// Writes code and the record's error part into the reply: line, values, the
// record's file name in the 12-byte form ("unknown" without one), the text.
void svReplyFromRecord(ReplyBlock* reply, int code, const SvErrorRecord& rec);

// The bytes of a reply that go to the client: the header alone below 100,
// header and error block from 100 on.
inline int svReplyLength(int code) { return code < 100 ? SV_REPLY_HEADER : SV_REPLY_FULL; }
