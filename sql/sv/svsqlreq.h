// The statement requests that carry SQL: prepare (kind 1) with the
// description of the result columns and parameters, execute (kind 2) with
// the parameter block and a query's first rows, execute direct (kind 4),
// which compiles and runs in one exchange, and fetch (kind 3), which hands
// the executor's row buffer to the client without a copy. Every length,
// count, id and offset of a request is checked before use; a refusal is
// answered with 6104 and nothing runs.
#pragma once
#include <cstdint>

#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"

// What the server takes from a client.
constexpr std::int32_t SV_TEXT_MAX = 32767;              // statement text bytes
constexpr std::int32_t SV_ROW_LIMIT_MIN = 5;             // a RowBlock head and one byte
constexpr std::int32_t SV_ROW_LIMIT_MAX = 8192;          // the client's row buffer
constexpr std::int32_t SV_PARAM_BLOCK_MAX = 1 << 20;     // ParamBlock bytes
constexpr std::int32_t SV_PUT_PIECE_MAX = 1 << 20;       // bytes of one put-data piece

// Sizes of the DescribeBlock's parts.
constexpr int SV_DESC_HEAD = 4;
constexpr int SV_COLUMN_DESC = 28;
constexpr int SV_PARAM_DESC = 12;
constexpr int SV_ROW_HEAD = 4;
constexpr int SV_ROW_ID = 8;

int svPrepareRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svExecuteRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svFetchRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svExecDirectRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);

// The statement options the engine keeps (kinds 19 and 20; the client
// answers every other one itself).
constexpr std::int16_t SV_OPT_INSERT_WORD = 1101;   // get: the engine's word of the last insert
constexpr std::int16_t SV_OPT_INSERTED_ROW = 1102;  // get: the OID of the row last inserted
constexpr std::int16_t SV_OPT_JOURNAL_FILES = 1103; // get: an incremental backup's journal files
constexpr std::int16_t SV_OPT_PLAN = 1104;          // set and get: the plan text switch
constexpr std::int16_t SV_OPT_PLAN_TEXT = 1105;     // get: the plan text of the last compile

// Kind 7: the body's 18 bytes become the statement's cursor name unless
// another statement of the session has exactly those bytes (6103, values
// the two statement ids; nothing changes). The session's reply answers.
int svSetCursorNameRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
// Kind 19: w1 the option, e the value; only 1104 has an effect (the plan
// option := the value's low 16 bits). Code 0 for every option.
int svSetStmtOptionRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
// Kind 20: w1 the option. 1101 a = the insert word and 1102 flags 4 with
// the 8-byte OID of the inserted row, both only after an INSERT (else
// 5333); 1103 flags 4, a entries of 80 bytes (b bytes), c the backup's
// third word, only for an incremental backup statement (an END BACKUP
// DATAFILE answers none; another statement 5333); 1104 a = the plan
// option; 1105 flags 4 and the plan text without its terminator (b = 0
// when there is none). Any other option: code 0 and nothing defined.
int svGetStmtOptionRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);

// 0 when block (length bytes as received) is a well-formed ParamBlock for a
// statement of nParams parameters: empty, or an entry table of nParams + 1
// entries whose end offsets never go backwards or past the block, each type
// word one the protocol knows and each value as long as its type allows;
// 6104 otherwise. The executor binds only blocks that passed.
int svCheckParamBlock(const unsigned char* block, std::int32_t length, int nParams);
