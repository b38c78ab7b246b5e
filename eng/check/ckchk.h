// The database consistency checks: they read the engine catalogs, the
// page-extent pages, data and index pages with their records, and blob
// frames, and report every inconsistency as a 28-byte finding in the
// request's buffer (pRec, room for iRec findings). They repair nothing and
// write nothing to any file.
//
// Every check routine answers one of: 0 (nothing found), 47 (findings were
// added, the caller goes on), 3002 (a broken link made further walking
// unsafe: the finding is written and the callers give up), 3001 (the buffer
// is full), or another error of 100 and above, which ends the whole check.
// Because those codes order by severity, the larger of two results is the
// combined one.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

constexpr int CK_RECORD_SIZE = 28;

// Kinds of the place of a finding.
constexpr std::uint8_t CK_PLACE_TB = 0;
constexpr std::uint8_t CK_PLACE_FL = 1;
constexpr std::uint8_t CK_PLACE_TS = 2;
constexpr std::uint8_t CK_PLACE_BT = 3;
constexpr std::uint8_t CK_PLACE_FK = 4;
constexpr std::uint8_t CK_PLACE_PKEY = 14;   // a foreign key whose parent key is missing
constexpr std::uint8_t CK_PLACE_PAGE = 15;   // page or frame
constexpr std::uint8_t CK_PLACE_REC = 16;    // record: the page with the slot in its slot byte
// Kinds of the object whose check led to the place.
constexpr std::uint8_t CK_OBJ_TS = 10;
constexpr std::uint8_t CK_OBJ_FL = 11;
constexpr std::uint8_t CK_OBJ_TB = 12;
constexpr std::uint8_t CK_OBJ_BT = 13;
constexpr std::uint8_t CK_OBJ_DB = 17;
constexpr std::uint8_t CK_OBJ_CATALOGS = 18;

// One finding (in memory; ckEncode gives its 28-byte little-endian image:
// code, place, object, place kind, object kind, two zero bytes, line).
struct CheckErrorRecord {
    std::int32_t code;
    OID place;
    OID object;
    std::uint8_t placeKind;
    std::uint8_t objKind;
    std::int32_t line;
};
void ckEncode(const CheckErrorRecord& r, unsigned char out[CK_RECORD_SIZE]);
CheckErrorRecord ckDecode(const unsigned char in[CK_RECORD_SIZE]);

// A template for the findings of one object's check.
inline CheckErrorRecord ckTemplate(const OID& object, std::uint8_t objKind) {
    return CheckErrorRecord{0, OID{}, object, 0, objKind, 0};
}

// Adds one finding to the request's buffer: 47, or 3001 when the buffer is
// full (szUsed then covers the findings written).
int ccAddError(db_act* act, const CheckErrorRecord& rec);
// A finding of code at place (place kind), reported from source line line:
// the RB's errLine takes the line, as an error's would, and the record
// carries it.
int ckFind(db_act* act, CheckErrorRecord rec, int code, const OID& place, std::uint8_t placeKind, int line);
// The same followed by a stop: 3002, or 3001 when the buffer is full.
int ckStop(db_act* act, const CheckErrorRecord& rec, int code, const OID& place, std::uint8_t placeKind, int line);
// An engine error met while reading: a page or frame error becomes its
// finding (47 or 3001); any other code comes back unchanged.
int ccMapErr(db_act* act, int code, CheckErrorRecord rec);
// ccMapErr, then a stop when the error became a finding.
int ckMapStop(db_act* act, int code, const CheckErrorRecord& rec);

inline int ckWorst(int a, int b) { return a > b ? a : b; }
// Whether a result lets the caller go on with its walk.
inline bool ckGoOn(int rc) { return rc < 100; }

// Row checks. A null expected id means "check the rows linked from this one
// too" (a full walk); a given one means "only verify that the link to it is
// there". row, when given, is the row (its catalog size) already fetched.
int ccChkTableRow(db_act* act, const OID& tb, const OID& expIx, const OID& expFk, const unsigned char* row,
                  const CheckErrorRecord& tmpl);
int ccChkFileRow(db_act* act, const OID& fl, const OID& expTs, const unsigned char* row, const CheckErrorRecord& tmpl);
int ccChkTsRow(db_act* act, const OID& ts, const OID& expFl, const unsigned char* row, const CheckErrorRecord& tmpl);
int ccChkIndexRow(db_act* act, const OID& ix, const OID& expTb, const OID& expFk, const unsigned char* row,
                  const CheckErrorRecord& tmpl);
int ccChkFkRow(db_act* act, const OID& fk, const OID& expTb, const unsigned char* row, const CheckErrorRecord& tmpl);
// Every row of the five catalogs, each with a full walk.
int ccChkCatalogs(db_act* act, int option);

// What a walk over an object's pages gathers.
struct CkPageStats {
    std::int64_t live = 0;      // live records that are not sons
    std::int64_t pages = 0;
};
// Every allocated page of a data file (fileRow: its 120-byte catalog row),
// each checked with the owner its page-extent entry names.
int ccChkFilePe(db_act* act, const OID& file, const unsigned char* fileRow, const CheckErrorRecord& tmpl, int option);
// Every allocated frame of a blob file.
int ccChkObjectPe(db_act* act, const OID& file, const unsigned char* fileRow, const CheckErrorRecord& tmpl);
// Every page of one table or index in the files of its tablespace ts; the live
// records of its data pages are counted (records that hold the table's small
// blobs are not rows and are left out of the count).
int ccChkObjPages(db_act* act, const OID& object, const OID& ts, const CheckErrorRecord& tmpl, CkPageStats* stats,
                  int option);

// Checks of one page: the page must belong to owner; root asks for an index
// root. Adds its live records (not sons) to *live when given.
constexpr int CK_PG_ROOT = 1;       // the page is the root of an index
constexpr int CK_PG_HDR_ONLY = 2;   // only the header fields
constexpr int CK_PG_KEYS = 4;       // also look every record's keys up in the table's indexes
struct CkSmallRefs;
int ccChkPage(db_act* act, std::int16_t fno, std::uint32_t pno, const OID& owner, const CheckErrorRecord& tmpl,
              int flags, std::int64_t* live, CkSmallRefs* refs);

// Blob frames: one frame (blob: the blob it must belong to, or null for any),
// and a whole huge blob from its first header frame.
int ccChkFrame(db_act* act, std::int16_t fno, std::uint32_t pno, const OID& blob, const OID& table,
               const CheckErrorRecord& tmpl);
int ccChkHugeBlob(db_act* act, const OID& blob, const OID& table, const CheckErrorRecord& tmpl);

// The index's B-tree: every node from the root, then the leaf chain with its
// keys (their order, their records, their values against the records).
// *keys gets the number of leaf keys.
int ccChkBtPages(db_act* act, const OID& ix, const unsigned char* ixRow, const CheckErrorRecord& tmpl,
                 std::int64_t* keys);
// A table's pages, then each of its indexes, whose key counts must equal the
// table's record count. checkRow: check the table row (a full walk) and its
// version against ver first.
int ccChkIndexKeys(db_act* act, const OID& tb, const std::uint8_t ver[8], int checkRow, int option);
// In a database with checks: every page and frame of file fno as it lies in
// the file, each whose check fails a finding 3717 of its own.
int ccChkFileUnits(db_act* act, std::int16_t fno, const CheckErrorRecord& tmpl);
// A tablespace: its row (a full walk with checkRow), every file's pages or
// frames, then the keys of each of its tables.
int ccChkTablespace(db_act* act, const OID& ts, int checkRow, int option);
