// Connections: a database serves one connection at a time. Connect (request
// 5, and the start for its starting user) binds the request's db_act to a
// new connection block; disconnect (request 4) and kill (request 66) end it,
// and in single-user mode, the mode every start ends in, the database with it.
#pragma once
#include <cstdint>

struct db_act;
struct CON;

// Request 5: 909 when the database already has a connection (the db_act is
// then bound to it and the RB carries its number), 853 for a lock time-out
// below -1, 10105 without memory for the work buffer, 11206 when the
// database has no journal. Opens the connection's handle of the data file
// and begins its transaction (its id in the RB's tranId).
int dbConnect(db_act* act);

// The connect of the starting user (user: 8 characters, blank padded):
// everything of request 5 but the file handles and the transaction, which
// the start takes care of itself.
int dbConnectUser(db_act* act, const char user[8], std::int32_t lockTimeout, bool forStart);

// Requests 4 and 66. 907 when request 66 names the caller's own connection,
// 814 when it names no connection of the database. In single-user mode the
// database shuts down (*act becomes null); in multi-user mode the
// connection ends and the database stays.
int dbDisconnect(db_act** act);

// Ends a connection of a database that stays started: its transaction is
// rolled back, its file handles closed, and its block and work buffer given
// back. The largest status.
int dbEndConnection(db_act* act);

// The 8-character user name behind the database name in a start's or
// connect's pRec, padded with blanks; never reads beyond szRec when the RB
// gives it.
void dbUserOfRequest(const db_act* act, char user[8]);
