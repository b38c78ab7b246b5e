// The engine catalog on its pages: fetching a row by its OID (as a copy kept
// for the transaction, or as a pointer into the pinned page for a change),
// the transaction's cache of rows with the table serials it carries, the
// file numbers of the file catalog, free rows, and the page store's view of
// the file and tablespace rows. Catalog pages come from a file: every page,
// slot and chain is checked before it is followed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;
struct dbMain;

// Modes of caGetTuple.
constexpr int CA_MODE_CHECK = 0;   // the row exists and is in use
constexpr int CA_MODE_READ = 1;    // a copy
constexpr int CA_MODE_UPDATE = 2;  // a pointer into the pinned page

// Offsets of the serial values in a table row, and its pending byte.
constexpr int CA_TB_OFF_NEXT_SERIAL = 24;
constexpr int CA_TB_OFF_MODIFIED = 29;
constexpr int CA_TB_OFF_NCOL = 30;
constexpr int CA_TB_OFF_NOJNL = 31;
constexpr int CA_TB_OFF_LAST_INS = 36;

// The system tablespace, whose row is the first of the tablespace catalog.
constexpr OID CA_SYSTEM_TS = {4, 0, 0, 0};

// Fetches the catalog row of kind (0 tables ... 4 foreign keys) named by id.
// Mode 1 with a transaction: *row is set to the transaction's cached copy of
// the row (made on first use); without a transaction only file rows can be
// read, copied into the 120 bytes at *row (30015 for other kinds). Mode 2:
// *row points into the pinned catalog page, which the caller unpins through
// any address inside it. Mode 0: only the checks. A table id of kind 0x20
// (internal temporary table) gets a made-up row in the 96 bytes at *row.
// 601-604 and 404 for an id that names no row of the kind in use (or, for a
// table, whose not-journaled mark differs from the id's kind byte 0x80);
// 10105 when the cache entry cannot be made.
int caGetTuple(db_act* act, int kind, const OID& id, unsigned char** row, int mode);

// The file row named by id, decoded (caGetTuple in mode 1 and caFlDecode).
struct ca_fl;
int caReadFileRow(db_act* act, const OID& id, ca_fl* out);

// Gives a cached block back to the pool whose mark it carries (30014 for a
// block of no catalog pool).
int caReturnCachedRow(db_act* act, void* block);

// Writes the serial values of every cached table row marked modified into
// its page; the first failure ends the walk. A row whose table has left the
// catalog (its row free or holding another table, as after the abort of
// the table's creation) keeps nothing: its serials are dropped. With release every cached row
// is given back and the cache emptied, also after a failure.
int caFlushSerials(db_act* act, int release);
int caFlushSerialsKeep(db_act* act);
// Forgets the cached rows without writing anything (their blocks live in
// the database's own memory, which goes with it): for a database being
// released after a failed start.
void caForgetCache(dbMain* dbm);
// A test of a row's pinned catalog page; false keeps the row's serials
// cached and modified. A failure goes to *rc.
using CaPageTest = bool (*)(db_act* act, unsigned char* page, int* rc);
// Writes back, without releasing, the rows whose page passes pageFits (every
// row with nullptr).
int caFlushSerialsIf(db_act* act, CaPageTest pageFits);
// Gives each catalog page that holds a modified cached row its journal image
// within the request's transaction where the page has none since the last
// status write, so that the serials written back later, in place and
// without a record, cannot leave the page unrecoverable if that write is
// garbled. Called before the transaction's end record.
int caImageSerialPages(db_act* act);
// Writes the modified cached serials into their catalog rows through journal
// records of the request's transaction (the page's image first when one is
// due), so that a committed serial survives a garbled write of its page.
// Called before the commit record; the rows stay cached.
int caJournalSerials(db_act* act);

// Writes a cached table row's nextSerial and lastInsOid into its catalog row
// at page pno and the OID's second word (file number in the low 16 bits,
// slot in bits 16-23), without a journal record (the serials are journaled
// on their own), and clears the copy's modified byte. 601 with file, page
// and the inner code for a page that cannot be read or is no table row.
int lkSnWrite(db_act* act, std::uint32_t pno, std::uint32_t word2, unsigned char* row);

// The OID of the file row of a file number: page 3 for 0-31, else the page
// of the file chain that holds numbers 32 x (its position) and on. 103 for
// a negative number or one beyond the chain.
int caGetFid(db_act* act, int fileNo, OID* out);

// A free row of the catalog of kind, with its page pinned and *row pointing
// into it. Under the no-journal mode bit the OID gets kind byte 0x80. For
// the file catalog *counter becomes the row's position (the new file's
// number). When every page is full a new page is added to the chain.
int caGetFreeRow(db_act* act, int kind, OID* out, std::int32_t* counter, unsigned char** row);

// Whether a page is one of kind's catalog pages (its owner id).
bool caIsCatalogPage(const unsigned char* page, int kind);
// The row of a slot of a catalog page when the slot lies in the directory,
// is not deleted and its row of size bytes lies within the used part of the
// page; else null.
unsigned char* caRowOfSlot(unsigned char* page, int slot, std::size_t size);
// Formats a freshly got page as kind's catalog page full of empty rows,
// linked back to prev (null for a chain's first page).
int caFormatCatalogPage(db_act* act, unsigned char* page, int kind, const OID& prev);

// Makes the page store read file and tablespace rows from this catalog, and
// transaction ends write back and release the cached rows; the other
// entries of both tables are kept as installed.
void caInstall();
