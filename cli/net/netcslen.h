// The body length of a request as its header words give it, each bounded: a
// peer that reads requests from a byte stream checks the header with this
// before it reads a byte of the body, so that a malformed or hostile header
// can neither make it wait for bytes that never come nor allocate without
// limit.
#pragma once
#include <cstdint>

#include "cli/net/netproto.h"

// Largest ParamBlock of an execute (kind 2) and largest data of one put-data
// piece (kind 5).
constexpr std::int32_t NET_PARAM_BLOCK_MAX = 1024 * 1024;
constexpr std::int32_t NET_PUT_PIECE_MAX = 1024 * 1024;
// Bounds of the other bodies.
constexpr int NET_LOGIN_BODY_MIN = 4;
constexpr int NET_LOGIN_BODY_LIMIT = 256;
constexpr int NET_SQL_TEXT_MAX = 32767;
constexpr int NET_OPTION_TEXT_MAX = 79;       // kind 14, option 1123
constexpr int NET_OPTION_TEXT_NUMBER = 1123;
constexpr int NET_ROW_ID_LEN = 8;             // a positioned statement's row id, a blob id
constexpr int NET_CATALOG_HEAD_LEN = 8;       // kinds 16 and 18: the argument block's head

// Why a header was refused (0: it is sound).
enum NetHeaderFault : int {
    NET_HEADER_OK = 0,
    NET_HEADER_MAGIC = 1,   // not a request header
    NET_HEADER_KIND = 2,    // kind outside 1-20
    NET_HEADER_LENGTH = 3,  // a body length outside its bounds
};

// Checks the magic, the kind and the body length that the kind's words give,
// and stores the body length (0 for kinds without a body). login: w1 4-256;
// 1 and 4: w1 1-32767; 2: e 0-1 MiB, plus 8 when w3 is not -1; 5: e 0-1 MiB,
// plus 8 unless w1 has the first-piece bit 1; 6: 16; 7: 18; 14 with option
// 1123: e 0-79; 16 and 18: 8 + w1 + w2 + w3, each 0 or more.
NetHeaderFault netcsRequestBodyLength(const RequestHeader& header, std::int32_t* length);
