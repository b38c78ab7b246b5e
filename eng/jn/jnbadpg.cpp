/*
 * Keeps two singly linked lists hanging off the journal control, damaged pages and pages made
 * anew, and writes the damaged ones to a log file. Both use the same node type, and each has its
 * own counter that changes together with the links. A commit moves a slot's nodes from the second
 * list to the first through jnBadPageAdd, while forgetting a slot only frees them. The lists own
 * their nodes, which jnBadPageClear gives back.
 */
#include "eng/jn/jnbadpg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "plat/plfile.h"
#include "ut/src/utcfg.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

JnBadPage* head(const JournalControl* jc) { return static_cast<JnBadPage*>(jc->badPages); }

}  // namespace

int jnBadPageAdd(JournalControl* jc, std::int16_t fno, std::uint32_t pno) {
    // Looked up before the limit is tested, so a page already listed gives RTN_OK even when the
    // list is full.
    if (jnBadPageFind(jc, fno, pno)) return RTN_OK;
    if (jc->nBadPages >= JN_MAX_BAD_PAGES) return ERR_BAD_PG_EXC;
    void* mem = nullptr;
    if (utMalloc(sizeof(JnBadPage), &mem) != RTN_OK) return ERR_OUT_OF_MEM;
    JnBadPage* n = static_cast<JnBadPage*>(mem);
    n->next = head(jc);
    n->fno = fno;
    n->pno = pno;
    // slot is not set here, as only the list of pages made anew reads it.
    jc->badPages = n;
    jc->nBadPages += 1;
    return RTN_OK;
}

bool jnBadPageFind(const JournalControl* jc, std::int16_t fno, std::uint32_t pno) {
    for (const JnBadPage* n = head(jc); n != nullptr; n = n->next)
        if (n->fno == fno && n->pno == pno) return true;
    return false;
}

void jnBadPageRemove(JournalControl* jc, std::int16_t fno, std::uint32_t pno) {
    JnBadPage* prev = nullptr;
    for (JnBadPage* n = head(jc); n != nullptr; prev = n, n = n->next) {
        if (n->fno != fno || n->pno != pno) continue;
        if (prev) prev->next = n->next;
        else jc->badPages = n->next;
        utFree(n);
        jc->nBadPages -= 1;
        // jnBadPageAdd never lists a page twice, so the first match is the only one; going on
        // would also make the loop's step read the freed node.
        return;
    }
}

void jnBadPageClear(JournalControl* jc) {
    for (JnBadPage* n = head(jc); n != nullptr;) {
        JnBadPage* next = n->next;
        utFree(n);
        n = next;
    }
    jc->badPages = nullptr;
    jc->nBadPages = 0;
    for (JnBadPage* n = static_cast<JnBadPage*>(jc->remadePages); n != nullptr;) {
        JnBadPage* next = n->next;
        utFree(n);
        n = next;
    }
    jc->remadePages = nullptr;
    jc->nRemadePages = 0;
}

int jnRemadeAdd(JournalControl* jc, std::int16_t fno, std::uint32_t pno, int slot) {
    // Counted apart from the damaged pages and without a search for duplicates: the same page can
    // be listed more than once, so jnRemadeRemove walks the whole list.
    if (jc->nRemadePages >= JN_MAX_BAD_PAGES) return ERR_BAD_PG_EXC;
    void* mem = nullptr;
    if (utMalloc(sizeof(JnBadPage), &mem) != RTN_OK) return ERR_OUT_OF_MEM;
    JnBadPage* n = static_cast<JnBadPage*>(mem);
    n->next = nullptr;
    n->fno = fno;
    n->pno = pno;
    n->slot = static_cast<std::int16_t>(slot);
    // Oldest first, so that a commit lists them newest first among the
    // damaged pages.
    JnBadPage** link = reinterpret_cast<JnBadPage**>(&jc->remadePages);
    while (*link != nullptr) link = &(*link)->next;
    *link = n;
    jc->nRemadePages += 1;
    return RTN_OK;
}

void jnRemadeRemove(JournalControl* jc, std::int16_t fno, std::uint32_t pno) {
    JnBadPage** link = reinterpret_cast<JnBadPage**>(&jc->remadePages);
    while (*link != nullptr) {
        // link points at the pointer that leads to n, so the head needs no special case; after an
        // unlink it stays put and already leads to the next node.
        JnBadPage* n = *link;
        if (n->fno != fno || n->pno != pno) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        jc->nRemadePages -= 1;
        utFree(n);
    }
}

namespace {

// Takes the slot's pages off the list of pages made anew, adding them to the
// damaged pages when asked; the first failure to add is the result.
int takeRemade(JournalControl* jc, int slot, bool damaged) {
    int rc = RTN_OK;
    JnBadPage** link = reinterpret_cast<JnBadPage**>(&jc->remadePages);
    while (*link != nullptr) {
        JnBadPage* n = *link;
        if (n->slot != slot) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        jc->nRemadePages -= 1;
        if (damaged && rc == RTN_OK) rc = jnBadPageAdd(jc, n->fno, n->pno);
        utFree(n);
    }
    return rc;
}

}  // namespace

int jnRemadeCommitted(JournalControl* jc, int slot) { return takeRemade(jc, slot, true); }

// Without adding, nothing in takeRemade can fail, so its result is dropped.
void jnRemadeForget(JournalControl* jc, int slot) { takeRemade(jc, slot, false); }

int jnWriteErrPageLog(db_act* act) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    char section[DB_NAME_MAX + 1] = {};
    // The length is capped at DB_NAME_MAX, and the extra zeroed byte keeps the section terminated.
    std::memcpy(section, act->dbm->name, act->dbm->nameLen < DB_NAME_MAX ? act->dbm->nameLen : DB_NAME_MAX);
    ConfigFile cf{};
    char err[CFG_ERRTEXT_SIZE] = {};
    char path[80] = {};
    // Without the section the log goes where the name alone leads.
    proc_file_open(&cf, nullptr, section, "r");
    int rc = utCfgFullPath(&cf, err, "ERRPAGE.LOG", path);
    proc_file_close(&cf);
    if (rc != RTN_OK) return ENG_ERRL(act, rc);

    PlFile f = PL_NO_FILE;
    int e = plFileOpen(path, PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_TRUNC, &f);
    if (e != 0) {
        engSetMsg(act->rb, ": %s", path);
        return ENG_ERR1(act, ERR_FL_CREATE, e);
    }
    std::string text;
    for (const JnBadPage* n = head(jc); n != nullptr; n = n->next) {
        char line[64];
        std::snprintf(line, sizeof line, "Bad page id (File,Page) ==> %2d,%3d\n", n->fno, static_cast<int>(n->pno));
        text += line;
    }
    // With no page listed the log is left empty, since the open has truncated it.
    e = text.empty() ? 0 : plFileWrite(f, text.data(), text.size(), 0);
    if (e == 0) e = plFileSync(f);
    // Closed even after a failed write or sync, whose error takes precedence over one from the
    // close.
    int c = plFileClose(f);
    if (e != 0 || c != 0) {
        engSetMsg(act->rb, ": %s", path);
        return ENG_ERR1(act, ERR_FL_WRITE, e != 0 ? e : c);
    }
    return RTN_OK;
}
