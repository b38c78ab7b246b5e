// Connecting and disconnecting: the login of a CDCB with the options that
// follow it, the search for a CDCB that another connection handle of the
// same database, user and password already holds, and the logout.
#pragma once

struct CDCB;
struct HdbcBlock;

// Stands for the user of a login that creates its database: two control
// bytes, which no user name can hold, then five letters. It travels only in
// the login body and marks the CDCB of a database being created.
inline constexpr char API_CREATE_MARKER[] = "\x01\x02QNYKB";

// A connected CDCB of the same environment record and database that the
// handle may share: 0 with *out that CDCB or null when none; 902 when the
// database is being created, 5108 for another user, 6804 for another
// password (posted on the handle's CDCB).
int apiFindShared(HdbcBlock* hdbc, const char* database, const char* user, const char* password, CDCB** out);

// Logs the CDCB in (request kind 10, with the CDCB's connect mode), then
// reads the format words and sends the configured options that differ from
// their defaults. The login's code, or 79 when an option was refused, or the
// failure.
int apiConnect(CDCB* cdcb, const char* database, const char* user, const char* password);

// Logs the CDCB out (request kind 11, shutting the database down when the
// CDCB asks so) and frees its statements.
int apiDisconnect(CDCB* cdcb);

// Reads the four format keys of the database's section into the CDCB's
// date and time format words; a key missing or naming no format changes
// nothing.
void apiReadFormats(CDCB* cdcb, const char* database);
