// Joins the page store to the journal and the transactions once both run:
// the journal gets the pool's frame operations, and the page store's journal
// and transaction entries go to the journal and transaction modules.
#pragma once

// Installs both directions. The catalog entries and the journaled in-place
// writes keep what is installed at the time of the call.
void bufInstallJournal();
