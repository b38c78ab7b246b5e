// Show and set engine options: one option of the running database or of the
// current connection per request (64 shows, 65 sets). The option number is
// in iWord1; a value to set in iWord2; a shown value comes back in iWord2
// (and iWord3 for option 8), a text value in pRec with its kind-and-length
// word at pDh.
#pragma once

struct db_act;

int dbShowOption(db_act* act);
int dbSetOption(db_act* act);

// Installs requests 64 and 65.
void dbOptInstall();
