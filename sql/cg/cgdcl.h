// Generators of the statements that need neither binding nor optimising:
// the transaction and savepoint statements, the checkpoint, the backup
// statements and the connection kill. Each builds a single executor
// node in the statement's executor chain and stores it as the root; errors
// are recorded and raised, so a generator that returns has succeeded.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

struct pn_t;

// SAVEPOINT name and ROLLBACK TO name: the name, blank-padded.
struct ExSavepointNode {
    ex_t hdr;
    char name[SV_NAME_LEN];
};

// A node of the given code with no fields (BEGIN WORK, COMMIT, ROLLBACK WORK).
void cgCommandNode(SCMD* stmt, int code, ex_t** root);
// node: the SAVEPOINT statement, whose child is the name.
void cgSavepoint(SCMD* stmt, pn_t* node, ex_t** root);
// node: the ROLLBACK statement, whose child TO holds the name.
void cgRollbackToSavepoint(SCMD* stmt, pn_t* node, ex_t** root);

// KILL CONNECTION n: the connection number, kept for the executor.
struct ExKillNode {
    ex_t hdr;
    std::uint32_t operand;
};

// KILL CONNECTION: node is the statement, whose second child is the number.
void cgKillConnection(SCMD* stmt, pn_t* node, ex_t** root);

// Installs the generators of CHECKPOINT, BEGIN BACKUP, END BACKUP DATAFILE,
// END BACKUP JOURNAL, ABORT BACKUP and KILL CONNECTION.
void cgInstallAdminGenerators();

// Installs the generators of BEGIN WORK, COMMIT, ROLLBACK WORK, SAVEPOINT
// and ROLLBACK TO into the compile driver's slots.
void cgInstallTranGenerators();
