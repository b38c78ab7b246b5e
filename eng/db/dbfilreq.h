// The file requests: adding a data or blob file to a tablespace (21),
// growing a file (22), and removing a file when its tablespace is dropped.
// A file is a row of the file catalog plus the operating-system file; its
// path and size are settings of the database's section in qvconfig.ini
// (the file's own line "NAME = path pages", or DB_DBFSZ and DB_BBFSZ for the
// two system files).
#pragma once
#include <cstdint>

#include "eng/engut/engtime.h"

struct db_act;

// The largest page count of a data file, and the largest frame count of a
// blob file of the database's frame size (its size stays below 2 GB).
constexpr std::int32_t DB_FILE_MAX_PAGES = 524287;
std::int32_t dbBlobFileMax(const db_act* act);

// Request 21: pRec/szRec the file's name (its configuration key; up to
// szRec, a NUL or a blank, at most 79 characters), nCol 1 DATA or 2 BLOB,
// oidNew the tablespace. Answers oidAux the file's row, iWord1 its pages,
// iWord2 its file number, and the tablespace's summary in iWord3 (data
// pages), nDone (blob frames) and iRec (page-extent groups). Codes: those
// of the configuration reader (message in msgText), 854 (with the range
// message), 1201, 1202, 958, 809 for another nCol.
int dbAddFile(db_act* act);
// Request 22: oidAux the file's row, iWord1 the pages to add. Answers iWord2
// the new page count and the summary as request 21. 854, 960.
int dbAlterFile(db_act* act);
// The file whose row is oidAux leaves the catalog (its row keeps only its
// number, state 2, so the number is not handed out again) and is closed.
int dbDropFile(db_act* act);

// The redo of a CFILE record: creates file fno again from its catalog row
// (kind, configured name, pages) and formats it with the record's serial, as
// request 21 did. 103/604 for a number without a row in use, 30015 for a
// row whose kind or size is out of bounds.
int dbRedoAddFile(db_act* act, std::int16_t fno, const Serial& serial);

// Installs requests 21 and 22 into the dispatch table, and dbDropFile as the
// tablespace drop's removal of a file.
void dbFilReqInstall();
