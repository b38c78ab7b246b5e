// The walk over a connection's ring of statements.
#pragma once

#include "cli/api/apicmd.h"
#include "cli/odbc/odblk.h"

// Calls fn for every statement of the CDCB's ring, starting at its first.
// fn may clear a statement's links: the next one is taken before the call.
template <typename Fn>
void apiForEachStmt(CDCB* c, Fn fn) {
    CCMD* first = c != nullptr ? c->stmts : nullptr;
    if (first == nullptr) return;
    CCMD* s = first;
    do {
        CCMD* next = s->next;
        fn(s);
        s = next;
    } while (s != nullptr && s != first);
}
