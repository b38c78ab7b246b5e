// The buffer pool of a started database: DB_NBUFS frames of 4096 bytes, a
// hash on page number, a most-recently-used list, and the pins of the
// requests. Every page of a data file, group page of a blob file and catalog
// page passes through it; it validates every page it reads or writes, and
// writes a changed page only after the journal is durable up to the page's
// newest record.
#pragma once
#include <cstdint>

#include "eng/engut/engtime.h"

struct db_act;
struct dbMain;
struct IoBlock;

constexpr std::uint32_t BUF_MARK = 0x42464246;  // "FBFB"

// Frame flags.
constexpr std::uint16_t BF_INR = 0x8000;  // read in progress
constexpr std::uint16_t BF_INW = 0x4000;  // write in progress
constexpr std::uint16_t BF_IUP = 0x2000;  // some request's current frame
constexpr std::uint16_t BF_UPD = 0x1000;  // held for change
constexpr std::uint16_t BF_SH = 0x0400;   // pinned shared
constexpr std::uint16_t BF_DIR = 0x0040;  // changed, must be written back
constexpr std::uint16_t BF_OK = 0x0010;   // holds a valid page of (fno, pno)

// Modes of pageGet.
constexpr int PG_NEW = 1;
constexpr int PG_READ = 2;
constexpr int PG_READ_CUR = 3;

// One frame. In memory only; the page's word at 4092 holds the frame's index.
struct cdbBuf {
    std::uint32_t mark;
    std::uint16_t flg;
    std::uint16_t nPin;
    std::uint16_t nSh;
    std::uint16_t nExcl;          // never changed; a shared pin needs it 0
    std::uint32_t index;          // position in the pool
    db_act* pwAct;                // requests recorded as waiting
    cdbBuf* nxt;                  // creation order
    cdbBuf* flk;                  // toward the least-recently-used end
    cdbBuf* blk;                  // toward the most-recently-used end
    cdbBuf* hash;                 // next frame of the bucket
    IoBlock* io;
    unsigned char* page;
    std::uint8_t scanMark;        // a scan keeps its position here
    std::int16_t fno;             // -1 while never used
    std::uint32_t pno;
    std::uint32_t jnBlock;        // newest journal record's last block; 0 none
    Serial reader;
    Serial writer;
    std::int16_t nHold;           // holds of requests that keep the frame
    db_act* link;                 // the request a shared frame is held for
};

// The pool's part of the database's page store.
struct BufPool {
    std::uint32_t nBufs;
    cdbBuf* first;
    cdbBuf* mru;
    cdbBuf* lru;
    cdbBuf** hashTab;             // nBufs buckets, by page number modulo nBufs
    unsigned char* pages;         // nBufs x 4096, 4096-aligned
    std::uint32_t nRequests;      // page requests (creation not counted)
    std::uint32_t nDirtyMarks;
};

// Builds the pool of nBufs frames below the top of the database memory.
int pageInit(db_act* act, int nBufs);
// Pins (file, page) for the request and pushes it on its held-page stack:
// PG_NEW creates the page without reading, PG_READ reads it, PG_READ_CUR
// also makes its frame the request's current frame.
int pageGet(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** out, int mode);
// Releases one pin that pageGet or pagePin gave the request; any address
// inside the page will do. 11005 for a page the request does not hold.
int pageUnpin(db_act* act, const void* addr);
// Pins a page the request holds once more.
int pagePin(db_act* act, const void* addr);
// Writes a changed frame back now; a clean frame is left alone (0).
int pagePut(db_act* act, cdbBuf* frame);
// Writes back every changed frame (mode 0), those changed by the current
// transaction on pages flagged NJL (mode 1), or only those of mode 1 that
// belong to tables whose changes are never journaled (mode 2); the largest
// error met. written (when given) counts the frames written.
int bufFlushDirty(db_act* act, int mode, int* written = nullptr);
// Writes back every changed frame of one file.
int bufFlushFile(db_act* act, std::int16_t fno);
// Forgets the frames of a file being closed; their changes are discarded.
int bufDropFile(db_act* act, std::int16_t fno);
// Makes a frame the request's current frame, or releases it.
int bufSetCurrent(db_act* act, cdbBuf* frame);
int bufReleaseCurrent(db_act* act, cdbBuf* frame);
// Brackets an in-place change of a pinned page: hold the frame, then end the
// hold, marking the page changed when changed is set.
int bufMarkHeld(db_act* act, cdbBuf* frame);
int bufMarkDirty(db_act* act, cdbBuf* frame, int changed);
// Marks a frame changed without touching the hold.
int bufSetDirty(db_act* act, cdbBuf* frame);
// Drops one pin of the request and what its relation to the frame implies.
int bufDetach(db_act* act, cdbBuf* frame);
// Pins a frame shared for a request that reads dirty: possible while no
// request holds it for change or works in it; it joins the request's shared
// list. 30015 when the list is full (the pin stays an ordinary one).
int bufShare(db_act* act, cdbBuf* frame);

// Keeps a frame for a request across a rebuild in place: the request's hold
// frame; a shared frame is linked to the request (its former link kept in
// the request), any other has its hold count raised.
int bufHoldFrame(db_act* act, cdbBuf* frame);
// Ends what bufHoldFrame did.
int bufReleaseFrame(db_act* act, cdbBuf* frame);
// Takes a frame off the request's shared list: its link and shared flag are
// cleared (when no shared pin is left) and one pin is dropped. 11005 when the
// frame is not on the list.
int bufDropShared(db_act* act, cdbBuf* frame);

// The frame of a pinned page from any address inside it; null when the
// address is not in the pool's pages or the page's frame word is damaged.
cdbBuf* bufFrameOf(db_act* act, const void* addr);
// The pool of act's database; null before pageInit.
BufPool* bufPoolOf(db_act* act);
// The largest number of pins that any frame carries, for checks that a
// request left nothing pinned.
int bufMaxPins(db_act* act);
