// The end of a session, whatever ends it: the disconnect request, an invalid
// request or a result of 20000 and more, a failed login, the client or the
// server freeing a block whose session never ended (a lost transport, a
// peer that went away, the server closing a connection or shutting down).
// The request entry runs it as soon as a request ends the session, and
// sviFreeDCB runs it before the block goes, so the engine side of a session
// is undone exactly once: at the first of these.
#pragma once

#include "sql/lx/lxsess.h"

// Undoes what the session holds of the engine, as a disconnect does: the
// open transaction is rolled back (statements' cursors closed, nothing it
// wrote stays), the engine connection is dropped (a single-user database
// shuts down with it), and the function registry is freed. A session that
// has ended already, or never connected, has nothing more undone. 0, or the
// first failure of the engine's roll-back or disconnect (nothing is left
// connected either way).
int svEndSession(SDCB* session);

// Whether the session holds an engine connection.
bool svSessionConnected(const SDCB* session);
