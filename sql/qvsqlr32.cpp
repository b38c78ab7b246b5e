// The SQL engine library: its entry points live in the server interface
// (sql/sv/svmain.h, sql/svi/svisess.h, sql/sv/svci.h); this unit only gives
// the library a body of its own.
#include "sql/sv/svci.h"
#include "sql/sv/svmain.h"
#include "sql/svi/svisess.h"
