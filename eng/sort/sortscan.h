// The sort's scan seam bound to the engine's scans: the sort request reads
// the scan the request names, the index build opens a table scan of its own.
#pragma once

// Installs the scans as the sort's row source (sortSetScanOps).
void sortInstallScans();
