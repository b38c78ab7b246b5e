// The storage engine library: its entry points live in the engine's modules
// (eng/db/dbapi.h, the file-object entries in eng/blob/bbexport); this unit
// gives the library a body of its own.
#include "eng/db/dbapi.h"
