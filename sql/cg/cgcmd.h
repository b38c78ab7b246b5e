// Stored commands: CREATE COMMAND compiles the statement it names and
// wraps the tree in an EX_STCMD node, which its execution stores in the
// stored-command table as the statement's text and a pointer-free image of
// the whole node (sql/ex/rtextree); EXECUTE reads the image back, rebuilds
// it in the statement's memory and makes it the statement's root as an
// EX_EXCMD node, whose tree the execution driver then runs.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

struct pn_t;

constexpr int CG_CMD_NAME_LEN = 18;
constexpr int CG_CMD_OWNER_LEN = 8;
// A text or an image of at most this many bytes lies in the row behind its
// reference; a longer one is a long value in the blob file.
constexpr int CG_CMD_INLINE_MAX = 1000;

// EX_STCMD, and EX_EXCMD once EXECUTE has loaded it. The node, its text with
// the NUL and the parameter descriptors are one block, in that order.
struct ExCommandNode : ex_t {
    std::uint16_t szSqlStr;            // length of the text without its NUL
    std::int16_t nparm;                // host parameters of the command's statement
    char cmdName[CG_CMD_NAME_LEN];     // blank-padded
    char cmdOwner[CG_CMD_OWNER_LEN];   // blank-padded
    char* sqlStr;
    SvParamDesc* parmDesc;             // nparm descriptors, or null
    ex_t* exKid;                       // the compiled tree of the statement
};

// The generators of CREATE COMMAND (node: the COMMAND node; text and length:
// the statement after AS) and EXECUTE (node: the COMMAND node under
// EXECUTE, whose value list, when given, supplies the command's parameters
// in place of the caller's). Errors are recorded and raised.
void cgCreateCommand(SCMD* stmt, pn_t* node, ex_t** root, const char* text, std::int32_t length);
void cgExecuteCommand(SCMD* stmt, pn_t* node, ex_t** root, const char* text, std::int32_t length);

// Installs both into the compile driver's slots.
void cgInstallCommandGenerators();
