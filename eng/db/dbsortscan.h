// The sort's source of rows bound to the engine's scans: the sort request
// reads an open scan of the connection, the index build a scan over every
// row of a table, each row delivered as a sort record of its projected
// columns, column 0 standing for the row's OID.
#pragma once

// Installs the binding as the sort's scan operations.
void dbSortScanInstall();
