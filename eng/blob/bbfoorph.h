// Files of file objects whose creating transaction never ended. A process
// that dies inside such a transaction leaves the files it made in the
// file-object directory; the restart's undo takes their rows back, and
// nothing would name the files again. The restart notes the paths from the
// unfinished transactions' row inserts before their undo and removes the
// files after it.
#pragma once
#include <string>
#include <vector>

struct db_act;

// Pages that the file-object table gets are journaled from their first row
// on: a new page of a table otherwise keeps its transaction's rows out of the
// journal until the commit writes the page, and a restart must find every
// row an unfinished transaction inserted. Wraps the page allocation of the
// page-store hooks in force; called by the blob module's installer.
void bbFoInstallJournaling();

struct BbFoOrphans {
    std::vector<std::string> paths;   // engine-made rows the chains inserted
};

// Walks the chain of every transaction the journal still holds unfinished,
// ranges taken back by rollbacks to savepoints included (their files wait
// for the transaction's end), and notes the path of each engine-made
// file-object row the chain inserted. Never fails the start: a chain that
// cannot be read notes nothing more, and the undo that follows meets the same
// records and reports them.
void bbFoNoteOrphans(db_act* act, BbFoOrphans* out);

// After the undo: removes each noted file that is an engine-made name inside
// the database's file-object directory (DB_FODIR as the configuration says
// it) and that no row of the file-object table names any more. A file that
// cannot be judged (no directory configured, the name index unreadable) is
// kept: a file left behind wastes space, a file removed wrongly loses a
// value. Leaves no trace in the request.
void bbFoRemoveOrphans(db_act* act, const BbFoOrphans& noted);
