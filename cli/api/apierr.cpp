// The error record operations and the mapping of internal codes to ODBC
// return values.
#include "cli/api/apierr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/api/apiclrst.h"
#include "cli/api/apicmd.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

// Reads the first 32 bits of the block, so a non-null pointer must be readable that far. The three
// pointers are set or null together, which lets callers test just one.
ApiErrParts apiErrParts(void* block) {
    if (block == nullptr) return {nullptr, nullptr, nullptr};
    const std::uint32_t mark = *static_cast<std::uint32_t*>(block);
    if (mark == CDCB_MARK) {
        auto* c = static_cast<CDCB*>(block);
        return {&c->err, &c->errMode, &c->queueArea};
    }
    if (mark == CCMD_MARK) {
        auto* s = static_cast<CCMD*>(block);
        return {&s->err, &s->errMode, &s->queueArea};
    }
    return {nullptr, nullptr, nullptr};
}

// A later post overwrites an earlier one. The pending code, the queue and the SQLError mode are
// not touched.
int apiPostError(void* block, int code, int line, const char* file, std::int32_t value1,
                 std::int32_t value2, std::int32_t value3) {
    ApiErrorRecord* rec = apiErrParts(block).rec;
    if (rec == nullptr) return code;
    rec->code = static_cast<std::int16_t>(code);
    rec->blk.line = line;
    rec->blk.value1 = value1;
    rec->blk.value2 = value2;
    rec->blk.value3 = value3;
    std::memset(rec->blk.file, 0, sizeof rec->blk.file);
    utSrcFileName(rec->blk.file, file);
    return code;
}

std::int16_t apiOdbcReturn(int code) {
    if (code == RTN_OK) return 0;
    // Stays -1 when the table has no entry for the code, so an unknown code is reported as
    // SQL_ERROR.
    int ret = -1;
    utErrMapCode(code, &ret);
    return static_cast<std::int16_t>(ret);
}

// A live connection takes the code even if a statement is passed too. The mode is reset for code 0
// as well, so SQLError starts again at this record.
int apiRetCode(CDCB* cdcb, CCMD* stmt, int code, std::int16_t* out) {
    ApiErrParts p{nullptr, nullptr, nullptr};
    if (apiCdcbOf(cdcb) != nullptr) {
        p = apiErrParts(cdcb);
    } else if (apiCmdOf(stmt) != nullptr) {
        p = apiErrParts(stmt);
    }
    if (p.rec != nullptr) {
        p.rec->code = static_cast<std::int16_t>(code);
        *p.mode = API_ERRMODE_RECORD;
    }
    if (out != nullptr) *out = apiOdbcReturn(code);
    return code;
}

void apiClearError(void* block) {
    ApiErrParts p = apiErrParts(block);
    if (p.rec != nullptr) apiWipeErrorRecord(p.rec, p.queue);
}

void apiSetErrorText(CCMD* stmt, const char* format, ...) {
    if (stmt == nullptr) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(stmt->err.blk.text, sizeof stmt->err.blk.text, format, ap);
    va_end(ap);
}

// Only the block is saved, not the code or the pending code.
void apiSaveErrorBlock(CCMD* stmt) {
    if (stmt != nullptr) stmt->savedErr = stmt->err.blk;
}

void apiRestoreErrorBlock(CCMD* stmt) {
    if (stmt != nullptr) stmt->err.blk = stmt->savedErr;
}

int apiQueueCount(void* block) {
    ApiErrorQueue* q = apiErrParts(block).queue;
    if (q == nullptr) return 0;
    if (q->first < 0 || q->first >= API_QUEUE_ENTRIES || q->end < 0 || q->end >= API_QUEUE_ENTRIES) return 0;
    // Adding 64 keeps the difference positive after a wrap: first 62 and end 1 give 3. Equal
    // indexes mean empty, so at most 63 entries can be unread.
    return (q->end - q->first + API_QUEUE_ENTRIES) % API_QUEUE_ENTRIES;
}
