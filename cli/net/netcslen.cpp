// The bounded body length of each request kind.
#include "cli/net/netcslen.h"

namespace {

// Both ends count as inside, and the comparison is in 64 bits, so widening a header word loses
// nothing.
bool within(std::int64_t v, std::int64_t low, std::int64_t high) { return v >= low && v <= high; }

}  // namespace

// The length is set to 0 before the first check, so a refused header leaves 0 behind. The magic
// comes before the kind, because the kind decides how the other words are read.
NetHeaderFault netcsRequestBodyLength(const RequestHeader& h, std::int32_t* length) {
    *length = 0;
    if (h.magic != NET_REQUEST_MAGIC) return NET_HEADER_MAGIC;
    if (h.kind < NET_REQ_FIRST || h.kind > NET_REQ_LAST) return NET_HEADER_KIND;
    std::int64_t n = 0;
    switch (h.kind) {
    case NET_REQ_CONNECT:
        if (!within(h.w1, NET_LOGIN_BODY_MIN, NET_LOGIN_BODY_LIMIT)) return NET_HEADER_LENGTH;
        n = h.w1;
        break;
    case NET_REQ_PREPARE:
    case NET_REQ_EXEC_DIRECT:
        if (!within(h.w1, 1, NET_SQL_TEXT_MAX)) return NET_HEADER_LENGTH;
        n = h.w1;
        break;
    case NET_REQ_EXECUTE:
        if (!within(h.e, 0, NET_PARAM_BLOCK_MAX)) return NET_HEADER_LENGTH;
        // A row id follows the parameters unless w3 is -1: e 100 with w3 2 gives 108, with w3 -1
        // it stays 100.
        n = h.e + (h.w3 != -1 ? NET_ROW_ID_LEN : 0);
        break;
    case NET_REQ_PUT_DATA:
        if (!within(h.e, 0, NET_PUT_PIECE_MAX)) return NET_HEADER_LENGTH;
        n = h.e + ((h.w1 & 1) != 0 ? 0 : NET_ROW_ID_LEN);
        break;
    case NET_REQ_GET_DATA:
        n = 2 * NET_ROW_ID_LEN;
        break;
    case NET_REQ_SET_CURSOR_NAME:
        n = NET_CURSOR_NAME_LEN;
        break;
    case NET_REQ_SET_CONNECT_OPTION:
        if (h.w1 == NET_OPTION_TEXT_NUMBER) {
            if (!within(h.e, 0, NET_OPTION_TEXT_MAX)) return NET_HEADER_LENGTH;
            n = h.e;
        }
        break;
    case NET_REQ_STATISTICS:
    case NET_REQ_SPECIAL_COLUMNS:
        if (h.w1 < 0 || h.w2 < 0 || h.w3 < 0) return NET_HEADER_LENGTH;
        // Widening w1 makes the whole sum 64-bit: w1 3, w2 4 and w3 0 give 15.
        n = NET_CATALOG_HEAD_LEN + static_cast<std::int64_t>(h.w1) + h.w2 + h.w3;
        break;
    default:
        break;
    }
    *length = static_cast<std::int32_t>(n);
    return NET_HEADER_OK;
}
