// What the scan module's files share.
#pragma once
#include <cstdint>

struct db_act;
struct db_scan;

// Delivered columns of one row, at most.
constexpr int SCAN_MAX_NCOL = 2046;

// Whether a value image (u16 directory whose entry 0 is its length in the
// low 12 bits, then end offsets) lies within len bytes with offsets that
// never fall.
bool scanImageValid(const unsigned char* img, int len);

// The scan block's own buffer for the restart key (SCAN_KEY_BUF bytes,
// cleared), for a scan that had no start key.
unsigned char* scanKeyRoom(db_scan* sc);

// Unpins a page the scan held, first tagging its frame with the scan mark
// when the scan keeps its table's pages (remembered in slot which).
int scanLetGo(db_act* act, db_scan* sc, unsigned char* page, int which);
