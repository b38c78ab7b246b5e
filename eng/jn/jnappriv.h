// What the apply handlers share: field access on a record header and checked
// reads of a record's body.
#pragma once
#include <cstdint>
#include <string>

#include "eng/engut/engle.h"
#include "eng/jn/jnctl.h"

inline std::int16_t jnHdrI16(const unsigned char* h, int o) { return static_cast<std::int16_t>(leGet16(h + o)); }
inline std::uint16_t jnHdrU16(const unsigned char* h, int o) { return leGet16(h + o); }
inline std::uint32_t jnHdrU32(const unsigned char* h, int o) { return leGet32(h + o); }

// A record that cannot be what it claims: 30002 with its block, offset and
// the offending value.
int jnApplyBadRecord(db_act* act, JournalAddress blk, int off, std::int32_t value);
// Reads n bytes at position pos of the record (pos counted from the record's
// start, header included), refusing a range outside the record's length.
int jnApplyBody(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, std::int32_t pos,
                std::int32_t n, void* dst);
// Whether a record's range lies inside the page.
bool jnApplyPageRange(std::int32_t at, std::int32_t n);
// Copies n bytes into the page at at, keeping the frame reference of the
// image in memory (the page's last word) as it is.
void jnApplyPut(unsigned char* page, std::int32_t at, const unsigned char* src, std::size_t n);
// The file named by a file-object row's deletion record (type 18 with the
// file-object flag); "" for any other record.
int jnApplyTupDropPath(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, std::string* path);
