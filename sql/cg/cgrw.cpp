// Statement text rewriting.
#include "sql/cg/cgrw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// Collects edits to the statement text and applies them in one pass. An edit is registered as a
// piece of the text, either with its replacement at once or waiting for rwNewHostVarText to supply
// it, and is kept on a list in the compile area, newest first. rwRewriteText drops the edits still
// waiting, sorts the others by position, refuses overlaps and builds the new text. The items and
// copied texts come from the session heap under the statement's temporary list.
constexpr const char* kSource = "cgrw";
constexpr int kMaxText = 32767;

// Records the error with its position and values before raising it. It does not return, so the
// code after a failed check can rely on the condition.
[[noreturn]] void fail(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

void* alloc(SCMD* st, std::size_t size, int line) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->tmhp);
    if (rc != 0) fail(st, ERR_OUT_OF_MEMORY, line, static_cast<int>(size), rc);
    return p;
}

char* copy(SCMD* st, const char* text, int line) {
    const std::size_t n = std::strlen(text);
    auto* p = static_cast<char*>(alloc(st, n + 1, line));
    std::memcpy(p, text, n + 1);
    return p;
}

// A new item over the piece, which must lie inside the statement text.
RewriteItem* newItem(SCMD* st, int kind, int position, int length, qn_t* node, std::size_t extra) {
    const LxParseState* ps = lxState(st);
    if (position < 0 || length < 0 || position + length > ps->textLength)
        fail(st, ERR_SQL_INTERNAL, __LINE__, position, length);
    // The extra bytes lie directly behind the record and are for a replacement stored with it;
    // only the record itself is cleared.
    auto* it = static_cast<RewriteItem*>(alloc(st, sizeof(RewriteItem) + extra, __LINE__));
    std::memset(it, 0, sizeof *it);
    it->position = static_cast<std::int16_t>(position);
    it->length = static_cast<std::int16_t>(length);
    it->kind = static_cast<std::int16_t>(kind);
    it->textAt = ps->text + position;
    it->node = node;
    CompileArea* ca = st->compileArea;
    // Pushing at the head keeps the newest item first, which the search in rwNewHostVarText relies
    // on.
    it->next = ca->rwHead;
    ca->rwHead = it;
    ++ca->rwCount;
    return it;
}

}  // namespace

void rwNewHostVar(SCMD* st, qn_t* node, int position, int length) {
    newItem(st, node != nullptr ? node->nTyp : 0, position, length, node, 0);
}

void rwNewHostVarText(SCMD* st, qn_t* node, const char* text) {
    for (RewriteItem* it = st->compileArea->rwHead; it != nullptr; it = it->next) {
        // Items that already have a replacement are passed over, so two waiting pieces of the same
        // node are filled newest first, one per call.
        if (it->node != node || it->replaced != 0) continue;
        it->replacement = copy(st, text, __LINE__);
        it->replaced = 1;
        return;
    }
    fail(st, ERR_SQL_INTERNAL, __LINE__, node != nullptr ? node->nTyp : 0);
}

void rwNewHostVarName(SCMD* st, int kind, int position, int length, const char* name, int quoted) {
    if (quoted != 0) {
        // The quotes around the name go with it, when they are there.
        const LxParseState* ps = lxState(st);
        // position is that of the opening quote, while length counts only the name. For "ab" at
        // position 10 the length is 2, the closing quote is at 13, and the piece grows to 4 bytes.
        const int close = position + length + 1;
        if (position < 0 || close >= ps->textLength || ps->text[position] != '"' || ps->text[close] != '"')
            fail(st, ERR_SQL_INTERNAL, __LINE__, position, length);
        length += 2;
    }
    const std::size_t n = std::strlen(name);
    // The name is stored in the same allocation as the item, so the caller's string need not
    // outlive the call.
    RewriteItem* it = newItem(st, kind, position, length, nullptr, n + 1);
    it->replacement = reinterpret_cast<char*>(it + 1);
    std::memcpy(it->replacement, name, n + 1);
    it->replaced = 1;
}

void rwRewriteText(SCMD* st, const char** text) {
    CompileArea* ca = st->compileArea;
    const LxParseState* ps = lxState(st);
    if (ca->rwHead == nullptr) {
        *text = ps->text;
        // Without any registered item the caller gets the parser's own text, not a copy.
        return;
    }
    std::vector<RewriteItem*> items;
    for (RewriteItem* it = ca->rwHead; it != nullptr; it = it->next)
        if (it->replaced != 0) items.push_back(it);
    // Pieces of length 0 may share a position. The stable sort leaves them in list order, so the
    // one registered last is inserted first.
    std::stable_sort(items.begin(), items.end(),
                     [](const RewriteItem* a, const RewriteItem* b) { return a->position < b->position; });
    // Keep the applied items, in position order.
    ca->rwHead = nullptr;
    // Going backwards while pushing at the head leaves the lowest position at the front of the
    // list.
    for (auto i = items.rbegin(); i != items.rend(); ++i) {
        (*i)->next = ca->rwHead;
        ca->rwHead = *i;
    }
    ca->rwCount = static_cast<std::uint16_t>(items.size());
    // The 1 is for the terminating NUL. Replacing 4 bytes by 6 in a text of 20 gives 21 + 6 - 4 =
    // 23 bytes to allocate.
    long total = ps->textLength + 1;
    int end = 0;
    for (const RewriteItem* it : items) {
        // end is the first byte after the previous piece, so adjacent pieces pass and only a real
        // overlap is refused. This also keeps the gap lengths in the copy loop from being
        // negative.
        if (it->position < end) fail(st, ERR_SQL_INTERNAL, __LINE__, it->position, end);
        end = it->position + it->length;
        total += static_cast<long>(std::strlen(it->replacement)) - it->length;
    }
    if (total > kMaxText) {
        svFormatErrorText2(st, ": %d", kMaxText);
        fail(st, ERR_STMT_TOO_LONG, __LINE__, static_cast<int>(total));
    }
    auto* out = static_cast<char*>(alloc(st, static_cast<std::size_t>(total), __LINE__));
    char* w = out;
    int from = 0;
    // Each turn copies the untouched text up to the piece, then the replacement, and moves from
    // past the piece.
    for (const RewriteItem* it : items) {
        std::memcpy(w, ps->text + from, static_cast<std::size_t>(it->position - from));
        w += it->position - from;
        const std::size_t n = std::strlen(it->replacement);
        std::memcpy(w, it->replacement, n);
        w += n;
        from = it->position + it->length;
    }
    // The text behind the last piece, or the whole text if every item was still waiting.
    std::memcpy(w, ps->text + from, static_cast<std::size_t>(ps->textLength - from));
    w += ps->textLength - from;
    *w = '\0';
    *text = out;
}
