// What the page store needs of the journal, the transactions and the engine
// catalog, which live in their own modules. The page store calls them only
// through this table, so that those modules install their routines once at
// start and tests can install doubles. The defaults stand for "journaling
// off, one transaction, no catalog": a change is applied and its frame marked
// changed without a journal record, every transaction other than the
// request's own counts as ended, and a catalog look-up finds nothing.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"

struct db_act;

// What a file row of the catalog tells the page store.
struct PgCatFile {
    OID row;               // the row's own OID
    std::int16_t kind;     // 0 data, 1 blob
    std::int16_t fno;
    OID nextFile;          // next file row of the tablespace (a ring)
    std::int32_t pages;    // units recorded in the catalog
    char name[80];         // logical name (NUL or blank padded)
};

// What a tablespace row tells the page store.
struct PgCatTs {
    std::int16_t extensible;  // 1: its files grow on demand
    OID firstFile;            // null when the tablespace has no file
};

// Page kinds of a page allocation (flags DATA, INDEX, INDEX+ROOT, INDEX+LEAF,
// INDEX+LEAF+ROOT, LIST).
enum PgAllocKind : int { PGK_DATA = 0, PGK_INDEX = 1, PGK_INDEX_ROOT = 2, PGK_LEAF = 3, PGK_LEAF_ROOT = 4, PGK_LIST = 5 };

struct PgCoreHooks {
    // Starts a journal record for a change of page (null for records without
    // a page): holds the page's frame until the record is ended.
    int (*jnWrite)(db_act* act, unsigned char* page, unsigned char* hdr, int hdrLen);
    // Appends body bytes; with last also ends the record.
    int (*jnWriteData)(db_act* act, const void* bytes, int n, int last);
    // Ends the record: releases the hold and marks the page changed.
    int (*jnEndWrite)(db_act* act);
    // Write-ahead: makes the journal durable up to the given block before a
    // page whose newest record lies there is written.
    int (*jnFlushTo)(db_act* act, std::uint32_t jnBlock);
    // Allocation of a page to an owner: flags by kind, owner, creation stamp,
    // and with format the free-space fields and the chain links.
    int (*jnWritePgAlloc)(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next,
                          int kind, int mode, int format);
    // Release of a page: owner, creation stamp and flags cleared.
    int (*jnWritePgFree)(db_act* act, unsigned char* page);
    // A file grew to pages units.
    int (*jnWriteExtend)(db_act* act, std::int16_t fno, std::uint32_t pages);
    // Journaled in-place writes of a pinned page.
    int (*smWriteFlag)(db_act* act, unsigned char* target, std::uint32_t clear, std::uint32_t set, int width);
    int (*smWriteLong)(db_act* act, unsigned char* target, std::uint32_t value);
    int (*smWriteBytes)(db_act* act, unsigned char* target, const void* src, int n);
    // Logs the page's image (type 14 redo, 15 undo, 20 before a compaction).
    int (*smJnPageImage)(db_act* act, unsigned char* page, int type);

    // The request's transaction: id, start serial, slot.
    std::int32_t (*tranId)(db_act* act);
    Serial (*tranStart)(db_act* act);
    std::int16_t (*tranSlot)(db_act* act);
    // 0 while the transaction of that id is active, 41 when it has ended.
    int (*tranIsActive)(db_act* act, std::int32_t id);
    // The transaction holds pages changed without journal.
    void (*tranNoteUnjournaled)(db_act* act);

    // The file row of a file number (604 when there is none).
    int (*catFile)(db_act* act, std::int16_t fno, PgCatFile* out);
    // A file row by its OID (604), a tablespace row (603).
    int (*catFileRow)(db_act* act, const OID& row, PgCatFile* out);
    int (*catTs)(db_act* act, const OID& ts, PgCatTs* out);
    // Stores a file's unit count in its row.
    int (*catSetFilePages)(db_act* act, const OID& row, std::int32_t pages);

    // Journals the page's image within the request's transaction when the
    // page has had no journaled change since the last status write, so that
    // a write of the page in place that no record describes can be undone by
    // the redo if the write is garbled.
    int (*jnImagePage)(db_act* act, unsigned char* page);
};

// The table in force.
const PgCoreHooks* pgHooks();
// The defaults, for a double that overrides only some entries.
const PgCoreHooks* pgDefaultHooks();
// Installs a table (nullptr restores the defaults); returns the previous one.
const PgCoreHooks* pgSetHooks(const PgCoreHooks* hooks);
