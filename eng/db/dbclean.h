// Clean-up of a database's own objects: the tables a connection created
// without journal, dropped when that connection shuts the database down,
// and the answer to a connection killed while its request ran.
#pragma once

struct db_act;

// Drops every table of the connection's list of unjournaled tables, in list
// order: each index's pages and row, then the table's pages and row. 408
// when an index is the parent of a foreign key. The list itself is left to
// the caller.
int dbDropUnjournaled(db_act* act, int closeScans);

// 20919: the connection was killed during its request.
int dbKilledAnswer(db_act* act);
