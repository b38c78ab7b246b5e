// What the SQL statement requests share: the compile of a received text
// into the statement, the description built from the compiled tree, the
// autocommit step and the row block of a query.
#pragma once
#include <cstdint>

#include "sql/sv/svframe.h"

// Releases the statement's per-request memory (once more when the first
// release fails); 0 or the heap's code recorded in the statement.
int svsReleaseRequestMemory(SCMD* stmt);

// The DescribeBlock of a compile (null when it describes nothing) and its
// length.
struct SvsDescribe {
    const unsigned char* data;
    std::int32_t length;
    HeapCmdList* key;   // the bucket that holds it until it is adopted
};

// Reads length bytes of text, compiles them in a fresh request bucket, and
// builds the description into a bucket of its own; the compile's memory is
// released and the reply's flag 1, a and b are set. The compile's result
// (0, a warning or an error) or the first error of the other steps.
int svsCompileText(SvFrame* f, std::int32_t length, SvsDescribe* out);
// The description of the statement's root (its columns and the compile
// area's parameters) in a new bucket of its own; 0 or the recorded code.
int svsDescribeRoot(SCMD* stmt, SvsDescribe* out);
// Makes the description's bucket the statement's request memory, so that
// it stays until the statement's next request. A commit releases request
// memory: the prepare adopts the bucket after its autocommit.
void svsAdoptDescribe(SCMD* stmt, SvsDescribe* d);

// The commit of a session in autocommit mode: code, or the commit's result
// when higher (the reply's error part then comes from the session).
int svsAutocommit(SvFrame* f, int code);

// The row block head of the statement's reply rows taken into its fields;
// the block's length (0 when there are no rows). Pieces are added when
// send is true.
std::int32_t svsRowBlock(SvFrame* f, std::int32_t bytesOfRows, bool send);

// The 18-byte cursor name of a positioned statement's root; null for other roots.
const char* svsPositionedCursor(const ex_t* root);
