/*
 * Defines the header length and dump name tables, both indexed by record type number.
 */
#include "eng/jn/jnrec.h"

// Order must follow JournalRecordType: JN_PGUD is 12, so entry 12 gives 52.
const std::int16_t JnHeaderLen[JN_NTYPES] = {24, 24, 32, 36, 36, 32, 36, 32, 68, 68, 50, 50,
                                              52, 52, 54, 54, 54, 58, 58, 52, 54, 56, 52};

const char* const JnTypeName[JN_NTYPES] = {"CTXN", "ATXN", "RSV",   "CFILE", "DFILE", "EXTPG",
                                           "SERN", "FrMark", "PGA", "PGF",   "SHA",   "SHF",
                                           "PGUD", "FLAG", "PGJN",  "PGSP",  "TUPUD", "TUPA",
                                           "TUPF", "TUPDUD", "PgCmp", "FrUd", "FrJn"};
