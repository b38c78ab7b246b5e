// The registry of open databases: a list sorted by name and the name slots
// that GetAllDB hands out, and the steps of the connect that registers.
#pragma once
#include "dbutil/include/qvut.h"

// Registered records now (at most QVUT_MAX_DATABASES).
int RegistryCount();
// Links db before the first record whose name is not smaller, so that it
// comes before its equals, and rewrites the name slots.
void RegistryInsert(OpenDatabase* db);
// Unlinks db and rewrites the name slots; db itself is not freed.
void RegistryRemove(OpenDatabase* db);
// Clears a record's password and frees it.
void FreeOpenDatabase(OpenDatabase* db);

// The user name the connection's database reports, into out (size bytes);
// false when the query fails, out then unchanged.
bool GetCurrentUser(HDBC hdbc, char* out, int size);

// Applies the stored autocommit, browse mode and the two timeouts of the
// database's section of qvdba.ini to the record's connection.
void ApplyDbaOptions(OpenDatabase* db);
