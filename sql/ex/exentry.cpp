// The compile and execute entry points handed to the server interface.
#include "sql/cg/premain.h"
#include "sql/ex/excallbk.h"
#include "sql/ex/exdcl.h"
#include "sql/ex/exdml.h"
#include "sql/ex/extab.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exproj.h"
#include "sql/ex/exscan.h"
#include "sql/svi/sviexec.h"

// The put-data entry of the long-value module (sql/ex/exlong.h), declared
// here because that header's LongValueHeader and the callbacks' header's
// have the same name.
int exPutData(SCMD* stmt, ex_t* root, std::int32_t length, const void* data, std::int32_t* group, void* blobId,
              std::int32_t pieceFlags);

void exInstallEntries() {
    SviExecEntries e = sviExecEntries();
    e.prePrepare = prePrepare;
    e.exExecute = exExecute;
    e.exFetch = exFetch;
    e.exCloseNode = exCloseNode;
    e.blobPageGet = exBlobPageGet;
    e.blobMatch = exBlobMatch;
    e.exPutData = exPutData;
    sviSetExecEntries(e);
    exInstallTranStatements();
    exInstallAdminStatements();
    exInstallProj();
    exInstallScans();
    exInstallTableStatements();
    exInstallDmlStatements();
}

namespace {
// Linked into the engine library, the executor fills the table before any
// session exists.
const bool gInstalled = (exInstallEntries(), true);
}  // namespace
