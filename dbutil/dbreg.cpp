// The registry of open databases and the exports that read it, the
// reference counts that callers keep in its records, and the disconnect
// that removes a record.
#include "dbutil/dbreg.h"

#include <cstdlib>
#include <cstring>

#include "dbutil/include/qvut.h"

namespace {

struct OpenDatabaseRegistry {
    OpenDatabase* head;
    int count;
    char slots[QVUT_MAX_DATABASES][QVUT_NAME_SIZE];  // DatabaseNameList
    char* pointers[QVUT_MAX_DATABASES];
};

OpenDatabaseRegistry gRegistry = {};

// The slots follow the list after every change: pointer i at slot i.
void rewriteSlots() {
    int i = 0;
    for (OpenDatabase* d = gRegistry.head; d != nullptr && i < QVUT_MAX_DATABASES; d = d->next, ++i) {
        std::memcpy(gRegistry.slots[i], d->name, QVUT_NAME_SIZE);
        gRegistry.slots[i][QVUT_NAME_SIZE - 1] = '\0';
        gRegistry.pointers[i] = gRegistry.slots[i];
    }
}

}  // namespace

int RegistryCount() { return gRegistry.count; }

void RegistryInsert(OpenDatabase* db) {
    OpenDatabase* prev = nullptr;
    OpenDatabase* at = gRegistry.head;
    while (at != nullptr && std::strcmp(db->name, at->name) > 0) {
        prev = at;
        at = at->next;
    }
    db->previous = prev;
    db->next = at;
    if (at != nullptr) at->previous = db;
    if (prev != nullptr)
        prev->next = db;
    else
        gRegistry.head = db;
    ++gRegistry.count;
    rewriteSlots();
}

void RegistryRemove(OpenDatabase* db) {
    if (db->previous != nullptr)
        db->previous->next = db->next;
    else
        gRegistry.head = db->next;
    if (db->next != nullptr) db->next->previous = db->previous;
    db->previous = db->next = nullptr;
    --gRegistry.count;
    rewriteSlots();
}

void FreeOpenDatabase(OpenDatabase* db) {
    // The password must not outlive the record in freed memory.
    volatile char* p = db->password;
    for (std::size_t i = 0; i < sizeof db->password; ++i) p[i] = '\0';
    std::free(db);
}

extern "C" {

RETCODE MdbDisconnectDB(OpenDatabase* db, HENV* henv) {
    // The record's first field is its connection, so the record serves as
    // the connection variable.
    RETCODE rc = DisconnectDB(henv, &db->connection);
    RegistryRemove(db);
    FreeOpenDatabase(db);
    if (gRegistry.count == 0 && *henv != SQL_NULL_HENV) {
        SQLFreeEnv(*henv);
        *henv = SQL_NULL_HENV;
    }
    return rc;
}

OpenDatabase* FindDB(const char* name) {
    if (gRegistry.count == 0 || name == nullptr || name[0] == '\0') return nullptr;
    for (OpenDatabase* d = gRegistry.head; d != nullptr; d = d->next)
        if (std::strcmp(d->name, name) == 0) return d;
    return nullptr;
}

SDWORD GetAllDB(SDWORD* count, char*** names) {
    *count = gRegistry.count;
    *names = gRegistry.pointers;
    return gRegistry.count;
}

SDWORD IncrementReferenceCount(OpenDatabase* db) { return ++db->referenceCount; }
SDWORD DecrementReferenceCount(OpenDatabase* db) { return --db->referenceCount; }
SDWORD GetReferenceCount(OpenDatabase* db) { return db->referenceCount; }

}  // extern "C"
