// Requests 48-56: the SQL engine's access to long values. Each handler reads
// its arguments from the request block, checks them and hands the work to
// the store that the BlobId's kind names.
#pragma once

struct db_act;

constexpr int RQ_BLOB_GET = 48;
constexpr int RQ_BLOB_PUT = 49;
constexpr int RQ_BLOB_DELETE = 50;
constexpr int RQ_BLOB_APPEND = 51;
constexpr int RQ_BLOB_SEEK = 52;
constexpr int RQ_BLOB_ADDREF = 53;
constexpr int RQ_BLOB_COPY = 54;
constexpr int RQ_BLOB_CLOSE = 55;
constexpr int RQ_BLOB_RENAME_FO = 56;

// Option bits of request 48.
constexpr int BB_GET_TOLERANT = 0x800;
constexpr int BB_GET_NAME = 4;
// The connection's isolation byte (set-option 12) that reads dirty: its blob
// reads are tolerant.
constexpr unsigned char BB_ISO_DIRTY = 2;
// Close types of request 55.
constexpr int BB_CLOSE_KEEP = 1;
constexpr int BB_CLOSE_DISCARD = 2;
constexpr int BB_CLOSE_READ = 3;

int dbBlobGet(db_act* act);
int dbBlobPut(db_act* act);
int dbBlobDelete(db_act* act);
int dbBlobAppend(db_act* act);
int dbBlobSeek(db_act* act);
int dbBlobAddRef(db_act* act);
int dbBlobCopy(db_act* act);
int dbBlobClose(db_act* act);
int dbBlobRenameFo(db_act* act);
