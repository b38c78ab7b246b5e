// The executor's side of the put-data request: one piece of a long
// parameter of an INSERT or UPDATE, checked before the engine sees it and
// stored into the statement's blob group.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

// Piece flags of a put-data request.
constexpr std::int16_t EX_PIECE_FIRST = 0x01;
constexpr std::int16_t EX_PIECE_NEXT = 0x02;
constexpr std::int16_t EX_PIECE_LAST = 0x04;
constexpr std::int16_t EX_PIECE_SERVER_FILE = 0x08;   // the data is the path of a file on the server
constexpr std::int16_t EX_PIECE_NEW_FILE = 0x10;      // the pieces are the contents of a new file object

// Gives the 16-byte table id (TABLE_OID, TABLE_VERSION) of an INSERT or
// UPDATE root; the DML generators install it.
using ExDmlTableIdFn = const unsigned char* (*)(const ex_t* root);
ExDmlTableIdFn exSetDmlTableId(ExDmlTableIdFn fn);

// One piece of a long parameter of the INSERT or UPDATE whose root is root,
// stored under the root's table into the statement's blob group *group.
// blobId (8 bytes): for a piece that is not the first, the blob the client
// names, which must be the one the statement's earlier pieces made
// (SCMD::longValueId); out, the blob's id, also kept in longValueId. The
// piece flags and the length are checked before any request: 306 for
// flags that are not a piece, 304 for a negative length or missing data,
// 302 for a blob that is not the statement's. Flag 0x10: the pieces are the
// contents of a new file object; 0x08: the data is the path of a file on
// the server, linked as a user file object when the engine allows it. The
// code is recorded on the statement.
int exPutData(SCMD* stmt, ex_t* root, std::int32_t length, const void* data, std::int32_t* group, void* blobId,
              std::int32_t pieceFlags);
