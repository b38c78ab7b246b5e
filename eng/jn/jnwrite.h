// Writing the journal: a record is started in the ring buffer of journal
// blocks (jnWrite), its body appended (jnWriteData) and ended (jnEndWrite);
// filled blocks reach the journal files through jnFlushBlocks, which a commit
// forces to disk, and journal space is won back by a checkpoint (jnMakeRoom).
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"
#include "eng/jn/jnrec.h"
#include "eng/engut/engoid.h"

// db_act mode bit: the open record is being skipped (not journaled).
constexpr std::uint8_t ACT_JN_SKIP = 0x08;

// Page header fields the journal keeps (offsets in the 4096-byte page).
constexpr int PG_STAMP = 4;
constexpr int PG_FLAGS = 12;
constexpr int PG_SLOT = 14;
constexpr int PG_OWNER = 16;
constexpr int PG_OWNER_KIND = 23;
constexpr int PG_CREATED = 24;
constexpr int PG_PN = 32;
constexpr int PG_FN = 36;
constexpr int PG_JNB = 48;
constexpr int PG_JNO = 52;
constexpr std::uint16_t PG_FLAG_NJL = 0x0100;
// Blob frame header fields the journal keeps.
constexpr int FR_FLAGS = 4;
constexpr int FR_SLOT = 6;
constexpr int FR_STAMP = 24;
constexpr int FR_PN = 32;
constexpr int FR_FN = 36;
constexpr int FR_JNO = 38;
constexpr int FR_JNB = 40;

// Starts a record. hdr holds JnLen and the type (jnInitHead) and the
// type-specific fields; the rest of the common header and of the page part
// is filled here. hdrLen is the type's header length, or JnLen when the whole
// record is passed at once. target is the pinned page (page records), the
// frame buffer (frame records) or null.
int jnWrite(db_act* act, unsigned char* target, const unsigned char* hdr, int hdrLen);
// Appends n body bytes; last also ends the record.
int jnWriteData(db_act* act, const void* bytes, int n, int last);
// Ends the record: the page held by it is marked changed.
int jnEndWrite(db_act* act);
// Makes every ring block up to the block of addr durable in the journal
// files; commit adds the group-commit bookkeeping.
int jnFlushBlocks(db_act* act, JournalAddress addr, int commit);
// The buffer pool's write-ahead step: before a page whose newest record lies
// in block addr reaches its file.
int jnForcePage(db_act* act, JournalAddress addr);
// Wins journal space for *blocks more blocks: 0, or 41 when nothing can be
// won for the request's transaction.
int jnMakeRoom(db_act* act, std::int32_t* blocks);

// Writes the journal status blocks after bringing journal, serials, pages
// and data files to disk; free is the free-block count recorded.
int jnWriteStatus(db_act* act, std::int32_t free);
// A consistent point of the journal; *freeOut gets the free blocks after it
// minus the reserved ones (may be null).
int jnCheckpoint(db_act* act, std::int32_t* freeOut);
// Encodes the status blocks into jc->stsBuf (file index of the copy).
void jnFillStatus(JournalControl* jc, const dbMain* dbm, std::int32_t free, int fileIndex);

// Writers of whole records.
int jnWritePgAlloc(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next,
                   int kind, int mode, int format);
int jnWritePgFree(db_act* act, unsigned char* page);
int jnWriteShHdrFree(db_act* act, unsigned char* page);
// A file grew to pages units (EXTPG).
int jnWriteExtend(db_act* act, std::int16_t fno, std::uint32_t pages);
// A table serial advanced (SERN).
int jnWriteSerial(db_act* act, const OID& table, std::uint32_t newSerial);
