// The compile and execute entry points handed to the server interface.
#include "sql/cg/premain.h"
#include "sql/ex/excallbk.h"
#include "sql/ex/excmd.h"
#include "sql/ex/exdbcc.h"
#include "sql/ex/exdcl.h"
#include "sql/ex/exdml.h"
#include "sql/ex/exgroup.h"
#include "sql/ex/exindex.h"
#include "sql/ex/exobjddl.h"
#include "sql/ex/exput.h"
#include "sql/ex/exstore.h"
#include "sql/ex/extab.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exsec.h"
#include "sql/ex/exproj.h"
#include "sql/ex/exrset.h"
#include "sql/ex/exscan.h"
#include "sql/ex/exsort.h"
#include "sql/ex/exnj.h"
#include "sql/ex/exmj.h"
#include "sql/ex/exsts.h"
#include "sql/svi/sviexec.h"
#include "sql/dmp/dmpex.h"

// Fills the server interface's table of compile, execute, fetch, close and long-value entry points
// with the executor's functions, then calls one installer for each family of statements or plan
// nodes. A namespace-level constant whose initializer calls this function runs it during static
// initialization, so no explicit call is needed.
void exInstallEntries() {
    // Works on a copy of the current table: a field not assigned below goes back with the value it
    // had, and nothing changes until sviSetExecEntries.
    SviExecEntries e = sviExecEntries();
    e.prePrepare = prePrepare;
    e.exExecute = exExecute;
    e.exFetch = exFetch;
    e.exCloseNode = exCloseNode;
    e.exPutData = exPutData;
    e.blobPageGet = exBlobPageGet;
    e.blobMatch = exBlobMatch;
    sviSetExecEntries(e);
    // Static initialization has no fixed order across source files, so these installers cannot
    // count on another file's run-time constructed globals.
    exInstallTranStatements();
    exInstallAdminStatements();
    exInstallSecurityStatements();
    exInstallIndexStatements();
    exInstallStoreStatements();
    exInstallObjectStatements();
    exInstallTableStatements();
    exInstallProj();
    exInstallScans();
    exInstallDmlStatements();
    exInstallSubqueryEntries();
    exInstallSorts();
    exInstallNestedJoins();
    exInstallMergeJoins();
    exInstallGroups();
    exInstallStatStatements();
    exInstallCheckStatements();
    exInstallCommandStatements();
    dmpInstallDumps();
}

namespace {
// Linked into the engine library, the executor fills the table before any
// session exists.
const bool gInstalled = (exInstallEntries(), true);
}  // namespace
