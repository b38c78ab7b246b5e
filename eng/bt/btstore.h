// The storage-core services the B-tree code stands on: pinned pages, records
// in index pages, journaled writes, page allocation. They are reached through
// one table so that the tree runs on the engine's page store and, in tests,
// on pages held in memory. A page is the address of its pinned 4096 bytes.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

struct BtStoreOps {
    // Pins the page (mode 1 new and not read, 2 pinned read, 3 pinned read that
    // becomes the connection's current page).
    int (*pageGet)(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** page, int mode);
    int (*pageUnpin)(db_act* act, unsigned char* page);
    // Inserts the record (directory dir, column offsets from base) at slot
    // offset slot of an ordered page, the entries from there downward moving
    // one position down; 101 when the page has no room.
    int (*smInsRec)(db_act* act, unsigned char* page, int slot, const unsigned char* dir,
                    const unsigned char* base);
    // Deletes the record at slot; the slot directory closes up. Mode 2 frees a
    // page left without records, mode 0 never does.
    int (*smDelRec)(db_act* act, unsigned char* page, int slot, int mode);
    // Journaled overwrite of len bytes of the record at slot, offset counted
    // from the record's end when negative.
    int (*smUpdateRec)(db_act* act, unsigned char* page, int slot, int offset, int len,
                       const unsigned char* bytes);
    // Journaled writes of 8, 1 and 2 bytes at an address inside a pinned page.
    int (*smWriteOid)(db_act* act, unsigned char* addr, const OID& value);
    int (*smWriteByte)(db_act* act, unsigned char* addr, std::uint8_t value);
    int (*smWriteShort)(db_act* act, unsigned char* addr, std::uint16_t value);
    // Journals the page's content as an image (14 after a rebuild, 15 before one).
    int (*smJnPageImage)(db_act* act, unsigned char* page, int type);
    // Allocates a page of the kind (3 index pages) for the owner near the page
    // given in fno/pno, and frees one.
    int (*peGetPage)(db_act* act, const OID& ts, const OID& owner, const OID& table, int mode, int kind,
                     std::int16_t* fno, std::uint32_t* pno);
    int (*peFreePage)(db_act* act, std::int16_t fno, std::uint32_t pno, int flag);
    // Formats a pinned page for the owner with its links and kind (1 non-leaf,
    // 2 non-leaf root, 3 leaf, 4 leaf root), gives it a fresh change stamp
    // that is also its creation stamp, and journals it; link flag 2 keeps the
    // page's journal link.
    int (*jnWritePgAlloc)(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next,
                          int kind, int linkFlag, int initFlag);
    // Appends the record (directory dir, column offsets from base) as the
    // next entry of a page a split has just formatted, without a journal
    // record: the split journals the filled page as one image. Null in a
    // store without it, which then fills through smInsRec.
    int (*fillRec)(db_act* act, unsigned char* page, const unsigned char* dir, const unsigned char* base);
};

// The services in use; none until a store is installed.
const BtStoreOps* btStore();
// Installs the services the tree uses from now on (null removes them).
void btSetStore(const BtStoreOps* ops);
