// The statistics requests: table statistics (60), index statistics (61) and
// column statistics (62). Each answers plain numbers (62 also values) in the
// request block; the SQL engine keeps them in its catalog.
#pragma once

struct db_act;

// Request 60: oidTb, verTb, nCol the sample percentage (1-100); iWord1 the
// table's pages, iWord2 its estimated rows, iWord3 the average row length.
int dbUpdTableStat(db_act* act);
// Request 61: oidAux the index, iWord1 the sample percentage, iWord2 the page
// buffers to simulate; iWord1 pages, iWord2 level of the root, iWord3 leaf
// pages, nCol estimated data-page fetches, iRec estimated entries, nDone
// estimated distinct keys.
int dbUpdIndexStat(db_act* act);
// Request 62: oidTb, verTb, iRec columns (pCol one byte each, none: columns
// 1 to iRec), iWord1 the sample percentage. pRec gets per column its average
// length, distinct count (-1 unknown), second-lowest and second-highest
// values, packed; pDh four kind-and-length words per column; szUsed the
// bytes written, nDone the column count.
int dbUpdColStat(db_act* act);

// Installs requests 60, 61 and 62.
void stInstall();
