// The table-descriptor cache of a session. A descriptor's node lives inside
// the descriptor's own block and goes with it; the head and the transaction
// mark live as long as the session; a savepoint mark's node comes from the
// session level and is kept for the next mark once unlinked, so that a
// long session defining many savepoints does not grow its session memory.
#include "sql/sca/scacache.h"

#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// The head, and the unlinked savepoint-mark nodes kept for reuse.
struct TdcHead {
    TdcNode node;
    TdcNode* spare;
};

void* const kTranMark = reinterpret_cast<void*>(TDC_TRAN_MARK);

TdcHead* headOf(SDCB* s) { return reinterpret_cast<TdcHead*>(s->tdcHead); }

bool isDesc(const TdcNode* n) {
    return n->value != nullptr && n->value != kTranMark && *static_cast<const std::uint32_t*>(n->value) == 0;
}
bool isSavepoint(const TdcNode* n) {
    return n->value != nullptr && n->value != kTranMark &&
           *static_cast<const std::uint32_t*>(n->value) == TDC_SAVEPOINT_WORD;
}

void linkFront(TdcNode* head, TdcNode* n) {
    n->next = head->next;
    n->prev = head;
    head->next->prev = n;
    head->next = n;
}
void unlink(TdcNode* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

int freeDesc(SDCB* s, TableDesc* d) {
    HeapCmdList* key = d->memKey;
    if (key == nullptr || s->heap == nullptr) return 0;
    return utHeapFree(s->heap, HEAP_LVL_CMD, &key);
}

// Unlinks n and lets go of what it holds: a descriptor's memory, a
// savepoint mark's node (kept for reuse). The transaction mark stays.
int drop(SDCB* s, TdcNode* n) {
    if (n->value == kTranMark) return 0;
    if (s->tdcSavepoint == n) s->tdcSavepoint = nullptr;
    if (isSavepoint(n)) {
        unlink(n);
        n->value = nullptr;
        n->next = headOf(s)->spare;
        headOf(s)->spare = n;
        return 0;
    }
    unlink(n);
    return isDesc(n) ? freeDesc(s, static_cast<TableDesc*>(n->value)) : 0;
}

// A name field equals a wanted name of at most width characters, trailing
// blanks (and a NUL ending the wanted one) not significant.
bool sameField(const unsigned char* field, const char* want, int width) {
    int a = width;
    while (a > 0 && (field[a - 1] == ' ' || field[a - 1] == '\0')) --a;
    int b = want != nullptr ? static_cast<int>(strnlen(want, static_cast<std::size_t>(width))) : 0;
    while (b > 0 && want[b - 1] == ' ') --b;
    return a == b && std::memcmp(field, want, static_cast<std::size_t>(a)) == 0;
}

TdcNode* findValue(SDCB* s, const void* value) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return nullptr;
    for (TdcNode* n = head->next; n != head; n = n->next)
        if (n->value == value) return n;
    return nullptr;
}

// Loads owner.name and caches it; a descriptor that cannot be linked is
// released again.
int loadAndInsert(SDCB* s, const char* owner, const char* name, TableDesc** out) {
    TableDesc* d = nullptr;
    int rc = scaLoadTableDesc(s, owner, name, &d);
    if (rc != 0) return rc;
    rc = tdcInsert(s, d);
    if (rc != 0) {
        freeDesc(s, d);
        return rc;
    }
    *out = d;
    return 0;
}

}  // namespace

int tdcInit(SDCB* s) {
    if (s == nullptr || s->heap == nullptr) return SCA_NO_SESSION;
    if (s->tdcHead != nullptr) return 0;
    void* h = nullptr;
    void* m = nullptr;
    int rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(TdcHead), &h, nullptr);
    if (rc == 0) rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(TdcNode), &m, nullptr);
    if (rc != 0) return rc;
    auto* head = static_cast<TdcHead*>(h);
    head->node.next = head->node.prev = &head->node;
    head->node.value = nullptr;
    head->spare = nullptr;
    auto* mark = static_cast<TdcNode*>(m);
    mark->value = kTranMark;
    linkFront(&head->node, mark);
    s->tdcHead = &head->node;
    s->tdcTranMark = mark;
    s->tdcSavepoint = nullptr;
    return 0;
}

int tdcFind(SDCB* s, const char* owner, const char* name, TableDesc** out, TdcNode** node) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return 1;
    for (TdcNode* n = head->next; n != head; n = n->next) {
        if (!isDesc(n)) continue;
        auto* d = static_cast<TableDesc*>(n->value);
        if (!sameField(d->tbRow + SCA_TBR_NAME, name, SCA_NAME_LEN)) continue;
        if (!sameField(d->tbRow + SCA_TBR_OWNER, owner, SCA_OWNER_LEN)) continue;
        *out = d;
        if (node != nullptr) *node = n;
        return 0;
    }
    return 1;
}

int tdcGetExact(SDCB* s, const char* owner, const char* name, TableDesc** out) {
    *out = nullptr;
    if (tdcFind(s, owner, name, out, nullptr) == 0) return 0;
    return loadAndInsert(s, owner, name, out);
}

int tdcGet(SDCB* s, const char* owner, const char* name, TableDesc** out) {
    *out = nullptr;
    char user[SCA_OWNER_LEN + 1] = {};
    const bool defaulted = owner == nullptr;
    if (defaulted) {
        std::memcpy(user, s->userName, SCA_OWNER_LEN);
        owner = user;
    }
    if (tdcFind(s, owner, name, out, nullptr) == 0) return 0;
    const std::size_t textBefore = strnlen(s->errText, sizeof s->errText);
    int rc = loadAndInsert(s, owner, name, out);
    if (rc != ERR_INVALID_TABLE || !defaulted) return rc;

    // The user has no such table: a synonym of the name may stand for one.
    const SysCatRow& syn = *scaSysRow(s, SCA_SYSSYNONYM);
    constexpr int TV_NAME = 3, TV_OWNER = 4;
    if (syn.rowLen <= 0 || syn.rowLen > SCA_COLUMN_ROW_LEN || scaColumnLen(syn, TV_NAME) != SCA_NAME_LEN ||
        scaColumnLen(syn, TV_OWNER) != SCA_OWNER_LEN)
        return rc;
    unsigned char row[SCA_COLUMN_ROW_LEN] = {};
    OID oid{};
    int found = 0;
    const int src = scaFindSynonym(s, name, &oid, row, &found);
    if (src != 0) return src;
    if (!found) return ERR_INVALID_TABLE;
    s->synonymUsed = 1;
    // The name was found after all: the text of the failed load goes.
    s->errText[textBefore < sizeof s->errText ? textBefore : sizeof s->errText - 1] = '\0';
    char tvName[SCA_NAME_LEN + 1] = {};
    char tvOwner[SCA_OWNER_LEN + 1] = {};
    std::memcpy(tvName, row + scaColumnOffset(syn, TV_NAME), SCA_NAME_LEN);
    std::memcpy(tvOwner, row + scaColumnOffset(syn, TV_OWNER), SCA_OWNER_LEN);
    if (tdcFind(s, tvOwner, tvName, out, nullptr) == 0) return 0;
    return loadAndInsert(s, tvOwner, tvName, out);
}

int tdcInsert(SDCB* s, TableDesc* d) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return SCA_NO_SESSION;
    d->cacheWord = 0;
    // Linked once only: inserting a cached descriptor again moves it.
    if (TdcNode* n = findValue(s, d)) unlink(n);
    d->node.value = d;
    linkFront(head, &d->node);
    return 0;
}

int tdcRemove(SDCB* s, TableDesc* d) {
    if (d == nullptr) return 0;
    if (TdcNode* n = findValue(s, d)) unlink(n);
    return freeDesc(s, d);
}

void tdcTouch(SDCB* s, const void* value) {
    TdcNode* n = findValue(s, value);
    if (n == nullptr) return;
    unlink(n);
    linkFront(s->tdcHead, n);
}

int tdcFlush(SDCB* s) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return 0;
    int rc = 0;
    for (TdcNode* n = head->next; n != head;) {
        TdcNode* next = n->next;
        if (isDesc(n) && !scaDescIsTemp(static_cast<TableDesc*>(n->value))) rc = scaWorst(rc, drop(s, n));
        n = next;
    }
    return rc;
}

int tdcDropTemp(SDCB* s, const TableDesc* d) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr || d == nullptr) return 0;
    // The name is copied first: d itself may be among those released.
    char name[SCA_NAME_LEN + 1] = {};
    std::memcpy(name, d->tbRow + SCA_TBR_NAME, SCA_NAME_LEN);
    int rc = 0;
    for (TdcNode* n = head->next; n != head;) {
        TdcNode* next = n->next;
        if (isDesc(n)) {
            auto* t = static_cast<TableDesc*>(n->value);
            if (scaDescIsTemp(t) && sameField(t->tbRow + SCA_TBR_NAME, name, SCA_NAME_LEN)) rc = scaWorst(rc, drop(s, n));
        }
        n = next;
    }
    return rc;
}

int tdcEndTransaction(SDCB* s) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return 0;
    int rc = 0;
    for (TdcNode* n = head->next; n != head && n != s->tdcTranMark;) {
        TdcNode* next = n->next;
        rc = scaWorst(rc, drop(s, n));
        n = next;
    }
    s->tdcSavepoint = nullptr;
    return rc;
}

int tdcMarkSavepoint(SDCB* s, int slot) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr || s->heap == nullptr) return SCA_NO_SESSION;
    if (slot < 0 || slot >= TDC_SAVEPOINT_SLOTS) return ERR_UNDEF_SAVEPOINT;
    void* rec = nullptr;
    int rc = utHeapAlloc(s->heap, HEAP_LVL_TRAN, sizeof(TdcSavepoint), &rec, nullptr);
    if (rc != 0) return rc;
    TdcNode* n = headOf(s)->spare;
    if (n != nullptr) {
        headOf(s)->spare = n->next;
    } else {
        void* m = nullptr;
        rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(TdcNode), &m, nullptr);
        if (rc != 0) return rc;
        n = static_cast<TdcNode*>(m);
    }
    auto* sp = static_cast<TdcSavepoint*>(rec);
    sp->word = TDC_SAVEPOINT_WORD;
    sp->id = static_cast<std::uint32_t>(s->savepointNo[slot]);
    n->value = sp;
    linkFront(head, n);
    return 0;
}

int tdcRollbackToSavepoint(SDCB* s, int slot) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return 0;
    if (slot < 0 || slot >= TDC_SAVEPOINT_SLOTS) return ERR_UNDEF_SAVEPOINT;
    const auto id = static_cast<std::uint32_t>(s->savepointNo[slot]);
    TdcNode* mark = nullptr;
    for (TdcNode* n = head->next; n != head; n = n->next)
        if (isSavepoint(n) && static_cast<TdcSavepoint*>(n->value)->id == id) {
            mark = n;
            break;
        }
    int rc = 0;
    if (mark == nullptr) {
        // Without its mark the cache cannot tell what came after the
        // savepoint: everything the transaction cached is forgotten, which
        // costs reloads but never keeps a rolled-back descriptor.
        for (TdcNode* n = head->next; n != head && n != s->tdcTranMark;) {
            TdcNode* next = n->next;
            if (isDesc(n)) rc = scaWorst(rc, drop(s, n));
            n = next;
        }
        return rc;
    }
    s->tdcSavepoint = mark;
    for (TdcNode* n = mark->prev; n != head;) {
        TdcNode* toFront = n->prev;
        rc = scaWorst(rc, drop(s, n));
        n = toFront;
    }
    return rc;
}

int tdcClearMarks(SDCB* s) {
    TdcNode* head = s->tdcHead;
    if (head == nullptr) return 0;
    for (TdcNode* n = head->next; n != head;) {
        TdcNode* next = n->next;
        if (isSavepoint(n)) drop(s, n);
        n = next;
    }
    s->tdcSavepoint = nullptr;
    return 0;
}
