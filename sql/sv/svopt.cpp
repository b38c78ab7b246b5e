// The connection option requests.
#include "sql/sv/svopt.h"

#include <cstring>

#include "cli/net/netmul.h"
#include "sql/sv/svci.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svhooks.h"
#include "sql/sv/svtrace.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "svopt";

// Engine option numbers.
enum : int {
    ENG_USER_MODE = 1,
    ENG_JOURNAL = 2,
    ENG_LOAD_MODE = 3,
    ENG_LOCK_TIMEOUT = 4,
    ENG_OPT5 = 5,
    ENG_OPT6 = 6,
    ENG_OPT7_TEXT = 7,
    ENG_OPT8_PAIR = 8,
    ENG_ISOLATION = 12,
    ENG_OPT14 = 14,
    ENG_BACKUP_MODE = 15,
    ENG_OPT16 = 16,
    ENG_OPT17 = 17,
};

// Keeps the low 16 bits and drops the rest without an error, so 65537 is stored as 1.
std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
// Folds a value to 0, 1 or 2; everything but 0 and 1, negative numbers included, becomes 2.
int three(std::int32_t v) { return v == 0 ? 0 : (v == 1 ? 1 : 2); }

// The options whose set needs DBA authority.
bool isDbaOption(int option) {
    switch (option) {
    case 1105: case 1106: case 1120: case 1121: case 1122: case 1123: case 1124: case 1125: case 1407: return true;
    default: return false;
    }
}

// Applies one option, either in the session block or in the engine through ciset, and returns the
// resulting code. Authority is not checked here, so the caller must have done that first. An
// unlisted option changes nothing and returns 0.
int set(SDCB* s, int option, std::int32_t v, const RequestHeader* h, const char* text) {
    RB* rb = s->rb;
    switch (option) {
    case 102: s->autocommit = low16(v); return 0;
    // Value 1 goes to the engine as 1, 257 as 2, and everything else as 0.
    case 108: return ciset(rb, ENG_ISOLATION, v == 1 ? 1 : (v == 257 ? 2 : 0), 0, nullptr);
    case 1105: return ciset(rb, ENG_USER_MODE, v, 0, nullptr);
    // The engine's sense is the reverse of the option's: 0 is sent as 1, any other value as 0. The
    // read in get turns it back.
    case 1106: return ciset(rb, ENG_JOURNAL, v == 0 ? 1 : 0, 0, nullptr);
    case 1107: return ciset(rb, ENG_LOCK_TIMEOUT, v, 0, nullptr);
    case 1110: case 1111: case 1112: case 1113: s->formats[option - 1110] = low16(v); return 0;
    case 1119: return ciset(rb, ENG_OPT16, v, 0, nullptr);
    case 1120: return ciset(rb, ENG_BACKUP_MODE, three(v), 0, nullptr);
    case 1121: return ciset(rb, ENG_OPT5, v, 0, nullptr);
    case 1122: return ciset(rb, ENG_OPT6, v, 0, nullptr);
    case 1123: return ciset(rb, ENG_OPT7_TEXT, 0, 0, text);
    case 1124: {
        // The first word travels in two 16-bit header fields, w2 high and w3 low. Going through
        // uint16_t stops a negative half from spreading its sign: w2 = 1 and w3 = -1 give
        // 0x0001FFFF.
        const auto first = static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(h->w2)) << 16) |
                                                     static_cast<std::uint16_t>(h->w3));
        return ciset(rb, ENG_OPT8_PAIR, first, v, nullptr);
    }
    case 1125: return ciset(rb, ENG_OPT17, v, 0, nullptr);
    case 1126: s->cursorMode = low16(v); return 0;
    case 1401: TraceLetters(s, static_cast<std::uint32_t>(v)); return 0;
    case 1405:
        // One format per four bits, lowest first: 0x1C7B sets 11, 7, 12 and 1. The last two
        // formats are not taken from the value but reset to 0.
        for (int k = 0; k < 4; ++k) s->formats[k] = static_cast<std::int16_t>((static_cast<std::uint32_t>(v) >> (4 * k)) & 0xF);
        s->formats[4] = s->formats[5] = 0;
        return 0;
    case 1406:
        // The session keeps its own copy because get answers 1406 from it without asking the
        // engine.
        s->engineOption3 = low16(v);
        return ciset(rb, ENG_LOAD_MODE, v, 0, nullptr);
    case 1407:
        if (v == 1)
            s->optionWord = static_cast<std::uint16_t>(s->optionWord | SDCB_OPT_SYSTEM);
        else
            s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
        return 0;
    default: return 0;   // no effect
    }
}

// One engine option's first word.
int show(SDCB* s, int option, std::int32_t* out) {
    // cishow also delivers a second word and a text; both are dropped here, for options where only
    // the first word counts.
    std::int32_t second = 0;
    char text[CI_SHOW_TEXT] = {};
    return cishow(s->rb, option, out, &second, text);
}

int get(SDCB* s, int option, std::int32_t* a, std::int32_t* b, char* text) {
    std::int32_t v = 0;
    int r = 0;
    switch (option) {
    case 108: r = show(s, ENG_ISOLATION, &v); break;
    case 1105: r = show(s, ENG_USER_MODE, &v); break;
    case 1106: r = show(s, ENG_JOURNAL, &v); v = v == 0 ? 1 : 0; break;
    case 1107: r = show(s, ENG_LOCK_TIMEOUT, &v); break;
    case 1110: case 1111: case 1112: case 1113: case 1114: case 1115: v = s->formats[option - 1110]; break;
    case 1117: r = show(s, ENG_OPT14, &v); break;
    case 1120:
        r = show(s, ENG_BACKUP_MODE, &v);
        // Folded only for codes below 100; with an error the word stays as cishow left it.
        if (r < 100) v = three(v);
        break;
    case 1121: r = show(s, ENG_OPT5, &v); break;
    case 1122: r = show(s, ENG_OPT6, &v); break;
    case 1123: r = cishow(s->rb, ENG_OPT7_TEXT, &v, b, text); break;
    case 1124: r = cishow(s->rb, ENG_OPT8_PAIR, &v, b, text); break;
    case 1125: r = show(s, ENG_OPT17, &v); break;
    case 1126: v = s->cursorMode; break;
    case 1405:
        // Packs all six formats, four bits each: 11, 7, 12, 1, 0, 0 gives 0x1C7B.
        for (int k = 0; k < 6; ++k) v |= (s->formats[k] & 0xF) << (4 * k);
        break;
    case 1406: v = s->engineOption3; break;
    case 1408: v = s->userBlock != nullptr && s->userBlock->securitySwitch != 0 ? 1 : 0; break;
    default: v = 0; break;   // not answered here: the client answers these itself
    }
    *a = v;
    return r;
}

// The reply block lives in the session and is reused, so the previous request's reply and errors
// must go before new work starts.
void begin(SDCB* s) {
    svClearReply(&s->reply);
    svResetStmtError(s);
}

// Codes below 100 go into the header alone; from 100 on the error details are recorded too, with
// the option and its value.
void record(SDCB* s, int r, int line, int option, std::int32_t value) {
    s->reply.header.code = static_cast<std::int16_t>(r);
    if (r >= 100) svSetError(&s->reply, s, r, line, kSource, option, value, 0);
}

}  // namespace

// Reads the text body if there is one, checks authority, sets the option and replies. On a
// transport failure the catch sends nothing and returns the block's error code, or the failure's
// own if the block has none.
int svSetConnectOptionRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    NetArmed armed(block);
    try {
        begin(s);
        const int option = h->w1;
        const std::int32_t value = h->e;
        char text[SV_OPTION_TEXT_MAX + 1] = {};
        int r = 0;
        if (option == 1123) {
            // The body is consumed whatever follows, so the next request
            // starts where it should.
            if (value < 0) {
                r = ERR_SQL_INTERNAL;
            } else if (value > SV_OPTION_TEXT_MAX) {
                netmulSkip(block, value);
                r = ERR_SQL_INTERNAL;
            } else if (value > 0) {
                // The buffer is zeroed and one byte longer than the maximum, so the text stays
                // terminated even at full length.
                netmulGet(block, text, nullptr, value);
            }
        }
        // Checked after the body is read, so a refusal leaves no unread text in the block.
        if (r == 0 && isDbaOption(option)) r = svCheckPrivilege(s, SV_PRIV_DBA);
        if (r == 0) r = set(s, option, value, h, text);
        record(s, r, __LINE__, option, value);
        return svSendReply(block, &s->reply);
    } catch (const NetTransportFailure& failure) {
        return block->error.code != 0 ? block->error.code : failure.code;
    }
}

int svGetConnectOptionRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    begin(s);
    const int option = h->w1;
    std::int32_t a = 0, b = 0;
    // The text piece is read by the client after the handler has returned.
    char* text = s->optionText;
    std::memset(text, 0, sizeof s->optionText);
    const int r = get(s, option, &a, &b, text);
    s->reply.header.a = a;
    if (option == 1124) s->reply.header.b = b;
    record(s, r, __LINE__, option, a);
    // The reply goes first, then the text, which is added only for codes below 100 and always has
    // the fixed length CI_SHOW_TEXT.
    netmulPut(block, &s->reply, nullptr, svReplyLength(r));
    if (option == 1123 && r < 100) {
        text[CI_SHOW_TEXT - 1] = '\0';
        netmulPut(block, text, nullptr, CI_SHOW_TEXT);
    }
    netmulTurn(block);
    return r;
}
