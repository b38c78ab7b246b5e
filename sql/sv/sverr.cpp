// The error record, the raise, the name texts and the message queue.
#include "sql/sv/sverr.h"

#include <cstdio>
#include <cstring>

#include "eng/db/dbrb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// Reads the first four bytes through memcpy, so a block can be told apart before its type is
// known. The pointer must not be null and needs four readable bytes.
std::uint32_t markOf(const void* block) {
    std::uint32_t m = 0;
    std::memcpy(&m, block, sizeof m);
    return m;
}

// Follows the block's mq pointer, not its own queue member, so pushes, counts and resets act on
// whichever queue mq points to. svResetMessages points it back at the block's own.
MessageQueue* queueOf(void* block) {
    if (block == nullptr) return nullptr;
    switch (markOf(block)) {
        case SDCB_MAGIC: return static_cast<SDCB*>(block)->mq;
        case SCMD_MAGIC: return static_cast<SCMD*>(block)->mq;
        default: return nullptr;
    }
}

// The 12-byte file field of src's name; src may be dst itself.
void fileField(char* dst, const char* src) {
    // utSrcFileName would read src while writing dst if they overlapped, so such a source is
    // copied first. The zeroed extra byte terminates a field whose 12 bytes are all used.
    char copy[RB_FILE_SIZE + 1] = {};
    if (src != nullptr && src >= dst && src < dst + RB_FILE_SIZE) {
        std::memcpy(copy, src, RB_FILE_SIZE);
        src = copy;
    }
    utSrcFileName(dst, src);
    // Keeps at most ten characters of the name: "svmain.cpp" just fits.
    dst[10] = '\0';
}

// The engine's file name field, terminated within its 12 bytes.
void engineFileField(char* dst, const RB* rb) {
    // The engine's field may lack a NUL when full; the 13th byte supplies it.
    char name[RB_FILE_SIZE + 1] = {};
    std::memcpy(name, rb->errFile, RB_FILE_SIZE);
    fileField(dst, name);
}

void copyText(char* dst, const char* src) {
    // At most 79 bytes are read, so a source without a NUL is cut and the result is still
    // terminated.
    const std::size_t n = strnlen(src, SV_ERROR_TEXT - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The length of a name of at most width bytes: up to its NUL, trailing
// blanks dropped; 0 for a null name.
int nameLen(const char* name, int width) {
    // With width 8, "SYSTEM  " gives 6 and eight blanks give 0, which the callers treat like a
    // missing name.
    if (name == nullptr) return 0;
    int n = static_cast<int>(strnlen(name, static_cast<std::size_t>(width)));
    while (n > 0 && name[n - 1] == ' ') --n;
    return n;
}

void formatInto(void* block, const char* format, va_list ap) {
    SvErrorRecord* e = svErrorRecordOf(block);
    if (e == nullptr) return;
    // vsnprintf cuts at 79 characters and terminates.
    std::vsnprintf(e->text, sizeof e->text, format, ap);
}

}  // namespace

SvErrorRecord* svErrorRecordOf(void* block) {
    if (block == nullptr) return nullptr;
    switch (markOf(block)) {
        case SDCB_MAGIC: return &static_cast<SDCB*>(block)->err;
        case SCMD_MAGIC: return &static_cast<SCMD*>(block)->err;
        default: return nullptr;
    }
}

// Tries the largest offset first and takes off just one: 28299 becomes 8299 and counts as an
// engine code, while 10027 becomes 27 and does not.
bool svIsEngineCode(int code) {
    int c = code;
    if (c >= 30000) c -= 30000;
    else if (c >= 20000) c -= 20000;
    else if (c >= 10000) c -= 10000;
    return (c >= 100 && c <= 2999) || (c >= 8000 && c <= 8299);
}

// The target's mark decides where the error goes: into a reply block directly, or into the record
// of a session or statement. Any other block is left untouched. The code comes back in every case,
// so a caller can record and return in one step.
int svSetError(void* target, SDCB* session, int code, int line, const char* file, int v1, int v2, int v3) {
    if (target == nullptr) return code;
    const std::uint32_t mark = markOf(target);
    RB* rb = session != nullptr ? session->rb : nullptr;
    // The status must equal the code being raised; otherwise details of some other engine error
    // would be attached to this one.
    const bool takeOver = rb != nullptr && rb->status == code && svIsEngineCode(code);

    if (mark == REPLY_MAGIC) {
        auto* r = static_cast<ReplyBlock*>(target);
        r->header.code = static_cast<std::int16_t>(code);
        // A reply target leaves the engine's status set, so a later call for the same code can
        // still take the details over. Without a takeover the text is not written, so the reply
        // should be cleared beforehand.
        ErrorBlock& eb = r->error;
        if (takeOver) {
            eb.line = rb->errLine;
            eb.value1 = rb->errVal1;
            eb.value2 = rb->errVal2;
            eb.value3 = rb->errVal3;
            copyText(eb.text, rb->msgText);
            engineFileField(eb.file, rb);
        } else {
            eb.line = line;
            eb.value1 = v1;
            eb.value2 = v2;
            eb.value3 = v3;
            // A file pointer equal to the field means that the name is already in place.
            if (file != eb.file) fileField(eb.file, file);
        }
        return code;
    }

    SvErrorRecord* e = nullptr;
    char* fileStore = nullptr;
    if (mark == SDCB_MAGIC) {
        auto* s = static_cast<SDCB*>(target);
        e = &s->err;
        // The record holds only a pointer to its file name, so an engine name needs storage that
        // lasts as long as the block: its own reply's file field. Clearing that reply blanks the
        // name too.
        fileStore = s->reply.error.file;
    } else if (mark == SCMD_MAGIC) {
        auto* st = static_cast<SCMD*>(target);
        e = &st->err;
        fileStore = st->reply.error.file;
    } else {
        return code;   // no block of ours: nothing to record into
    }
    e->code = static_cast<std::int16_t>(code);
    if (takeOver) {
        e->line = rb->errLine;
        e->values[0] = rb->errVal1;
        e->values[1] = rb->errVal2;
        e->values[2] = rb->errVal3;
        engineFileField(fileStore, rb);
        e->file = fileStore;
        copyText(e->text, rb->msgText);
        rb->status = 0;   // the same engine error is taken over once
    } else {
        e->line = line;
        e->values[0] = v1;
        e->values[1] = v2;
        e->values[2] = v3;
        // The pointer is stored, not the characters, so file must outlive the record, as a string
        // constant does. The text stays as it was, which keeps names formatted before this call.
        e->file = file;
    }
    return code;
}

// Leaves by exception and records nothing, so the error must be recorded before the call.
void svRaiseError(SCMD* /*stmt*/, int code) { throw SvRaise{code}; }

// Replaces any earlier text. No argument may point into that same text, because vsnprintf would
// read what it is overwriting.
void svFormatErrorText(void* block, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    formatInto(block, format, ap);
    va_end(ap);
}

void svFormatErrorText2(void* block, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    formatInto(block, format, ap);
    va_end(ap);
}

// The precision in %.*s bounds each read, so the names need no NUL. An empty string stands in for
// a null pointer, which %s must not be given.
void svErrorTextName(void* block, const char* owner, const char* name) {
    const int no = nameLen(owner, SV_USER_LEN);
    const int nn = nameLen(name, SV_NAME_LEN);
    if (no > 0)
        svFormatErrorText(block, ": %.*s.%.*s", no, owner, nn, nn > 0 ? name : "");
    else
        svFormatErrorText(block, ": %.*s", nn, nn > 0 ? name : "");
}

void svErrorTextColumn(void* block, const char* owner, const char* table, const char* column) {
    const int no = nameLen(owner, SV_USER_LEN);
    const int nt = nameLen(table, SV_NAME_LEN);
    const int nc = nameLen(column, SV_NAME_LEN);
    const char* c = nc > 0 ? column : "";
    // Without a table the owner is dropped as well: "OWN", "", "COL" gives ": COL".
    if (nt == 0)
        svFormatErrorText(block, ": %.*s", nc, c);
    else if (no == 0)
        svFormatErrorText(block, ": %.*s.%.*s", nt, table, nc, c);
    else
        svFormatErrorText(block, ": %.*s.%.*s.%.*s", no, owner, nt, table, nc, c);
}

void svFmtNameArg(SDCB* session, const char* name, int length) {
    int n = 0;
    // Of the 80 bytes, ": " takes two and the NUL one, which leaves 77. A negative length ends the
    // loop at once and gives an empty name.
    const int limit = length < SV_ERROR_TEXT - 3 ? length : SV_ERROR_TEXT - 3;
    if (name != nullptr)
        while (n < limit && name[n] != ' ' && name[n] != '\0') ++n;
    svFormatErrorText(session, ": %.*s", n, n > 0 ? name : "");
}

void svResetStmtError(void* block) {
    SvErrorRecord* e = svErrorRecordOf(block);
    if (e == nullptr) return;
    e->line = 0;
    e->values[0] = e->values[1] = e->values[2] = 0;
    e->file = nullptr;
    std::memset(e->text, 0, sizeof e->text);
    // Moving first up to end drops the unread entries but does not rewind the queue: the next push
    // still goes to entries[end]. svResetMessages sets both to 0.
    if (MessageQueue* q = queueOf(block)) q->first = q->end;
}

void svResetMessages(void* block) {
    if (block == nullptr) return;
    MessageQueue* own = nullptr;
    switch (markOf(block)) {
        case SDCB_MAGIC:
            own = &static_cast<SDCB*>(block)->queue;
            static_cast<SDCB*>(block)->mq = own;
            break;
        case SCMD_MAGIC:
            own = &static_cast<SCMD*>(block)->queue;
            static_cast<SCMD*>(block)->mq = own;
            break;
        default: return;
    }
    own->first = 0;
    own->end = 0;
}

int svPushMessage(void* block, int code, const char* format, ...) {
    MessageQueue* q = queueOf(block);
    if (q == nullptr) return ERR_SQL_INTERNAL;
    // Slots 0 to 62 are filled and end stops at 63, so the last slot stays unused. The test for a
    // negative end protects the index below.
    if (q->end >= SV_QUEUE_ENTRIES - 1 || q->end < 0) return ERR_ERRQ_FULL;
    ErrorQueueEntry& e = q->entries[q->end];
    e.code = static_cast<std::int16_t>(code);
    e.reserved = 0;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(e.text, sizeof e.text, format, ap);
    va_end(ap);
    ++q->end;
    return 0;
}

int svMessageCount(void* block) {
    const MessageQueue* q = queueOf(block);
    if (q == nullptr) return 0;
    // An end below first means that the entries wrap: first 60 and end 2 give -58, plus 64 is 6.
    int n = q->end - q->first;
    if (n < 0) n += SV_QUEUE_ENTRIES;
    return n;
}

void svClearReply(ReplyBlock* reply) {
    std::memset(reply, 0, sizeof *reply);
    // The mark has to be set again after the zeroing, because svSetError recognises a reply block
    // by it.
    reply->header.magic = REPLY_MAGIC;
}

void svReplyFromRecord(ReplyBlock* reply, int code, const SvErrorRecord& rec) {
    reply->header.code = static_cast<std::int16_t>(code);
    ErrorBlock& eb = reply->error;
    eb.line = rec.line;
    eb.value1 = rec.values[0];
    eb.value2 = rec.values[1];
    eb.value3 = rec.values[2];
    // rec.file may point at this very field after an engine takeover; fileField copes with that
    // overlap.
    fileField(eb.file, rec.file);
    std::memcpy(eb.text, rec.text, sizeof eb.text);
    eb.text[SV_ERROR_TEXT - 1] = '\0';
}
