// Generators of the statements that need neither binding nor optimising:
// the transaction and savepoint statements, the checkpoint, the backup
// statements, the connection kill, TERMINATE, PASSWORD, LOCK and the plan
// input statement. Each builds a single executor
// node in the statement's executor chain and stores it as the root; errors
// are recorded and raised, so a generator that returns has succeeded.
#pragma once
#include <cstddef>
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

// A zeroed node of size bytes and the given code in the statement's
// executor chain; 5001 recorded and raised when the heap is exhausted.
void* cgAllocNode(SCMD* stmt, std::size_t size, int code, const char* source);
// Records code (with this source and line) and raises it.
[[noreturn]] void cgFail(SCMD* stmt, int code, int line, const char* source, int v1 = 0, int v2 = 0);
// Blank-pads the text of a name leaf into width bytes; a longer name is
// refused with failCode (its text after ": " in the session's error text),
// never cut into another name.
void cgPutName(SCMD* stmt, char* field, const pn_t* leaf, int width, int failCode, const char* source);

// Once a password's leaf is copied into its node: the leaf's bytes are
// zeroed and its span is blanked in the statement's kept text and in the
// driver's copy (text, length), so that no text shown or kept later holds it.
void cgForgetSecret(SCMD* stmt, pn_t* leaf, const char* text, std::int32_t length);

// PASSWORD: mode 1 sets the named user's password, mode 2 the current
// user's own, given the old one. Passwords are kept as typed (blank padded)
// until the executor enciphers them, and cleared once it has run.
constexpr int CG_PWD_LEN = 8;
struct ExAltPwdNode {
    ex_t hdr;
    std::uint16_t mode;
    char newPwd[CG_PWD_LEN];
    char user[CG_PWD_LEN];
    char oldPwd[CG_PWD_LEN];
    std::uint8_t cleared;   // 1 once run: the passwords are gone
};
void cgAlterPassword(SCMD* stmt, pn_t* node, ex_t** root);
// The same, the password leaves then forgotten in text.
void cgAlterPasswordText(SCMD* stmt, pn_t* node, ex_t** root, const char* text, std::int32_t length);

// LOCK TABLE: mode 11 SHARE, 12 EXCLUSIVE; option 15 with NO WAIT, else 14.
constexpr std::uint16_t CG_LOCK_SHARE = 11, CG_LOCK_EXCLUSIVE = 12;
struct ExLockNode {
    ex_t hdr;
    char table[SV_NAME_LEN];
    char owner[8];          // eight zero bytes when the statement names none
    std::uint16_t mode;
    std::uint16_t option;
};
void cgLockTable(SCMD* stmt, pn_t* node, ex_t** root);

// BEGIN INCREMENTAL BACKUP [TO CURRENT]: the four values the engine answers.
struct ExIncBackupNode {
    ex_t hdr;
    std::uint32_t words[4];
};
void cgIncBackupNode(SCMD* stmt, int code, ex_t** root);

// INPUT PLAN FROM [first.]second section.
struct ExPlanNode {
    ex_t hdr;
    char file[SV_NAME_LEN];
    char section[8];
};
void cgInputPlan(SCMD* stmt, pn_t* node, ex_t** root);

// Installs the generators of CHECKPOINT, BEGIN BACKUP, END BACKUP DATAFILE,
// END BACKUP JOURNAL, ABORT BACKUP, KILL CONNECTION, TERMINATE, BEGIN
// INCREMENTAL BACKUP, PASSWORD, LOCK and INPUT PLAN.
void cgInstallAdminGenerators();

// Installs the generators of BEGIN WORK, COMMIT, ROLLBACK WORK, SAVEPOINT
// and ROLLBACK TO into the compile driver's slots.
void cgInstallTranGenerators();
