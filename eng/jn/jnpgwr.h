// Journaled in-place changes of a pinned page: each writes the record that
// holds the bytes before and after the change, changes the page, and ends the
// record (which marks the page's frame changed). The target's page is the
// 4096-byte page that contains it; pages in the buffer pool are aligned so.
// When the record cannot be started the page is left as it was.
#pragma once
#include <cstdint>

struct db_act;

int smWriteByte(db_act* act, unsigned char* target, std::uint8_t value);
int smWriteShort(db_act* act, unsigned char* target, std::uint16_t value);
int smWriteLong(db_act* act, unsigned char* target, std::uint32_t value);
// The 8 bytes at target := the 8 bytes at oid (an OID image).
int smWriteOid(db_act* act, unsigned char* target, const unsigned char* oid);
// n bytes at target := src's. Without src only the old bytes are logged: the
// caller changes the bytes and appends the n new ones with jnWriteData
// (last set), which ends the record.
int smWriteBytes(db_act* act, unsigned char* target, const void* src, int n);
// value := (old AND NOT clear) OR set, for a width of 1, 2 or 4 bytes
// (10106 otherwise).
int smWriteFlag(db_act* act, unsigned char* target, std::uint32_t clear, std::uint32_t set, int width);
// Replaces *length bytes of the data of the record in slot, from offset
// (negative: from the data's end; a length of 0: to the end, passed back).
// With *src null the address of the bytes in the page is handed back and the
// caller appends the new bytes itself. 30015 for a range outside the data.
int smUpdateRec(db_act* act, unsigned char* page, unsigned char* slot, int offset, int* length, unsigned char** src);
// Logs the page's image: type 14 (for redo) or 15 (for undo) after squeezing
// out holes, type 20 as it is, before a compaction.
int smJnPageImage(db_act* act, unsigned char* page, int type);

// Makes the page store use these routines for its journaled writes.
void jnInstallPageWrites();
