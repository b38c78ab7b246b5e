// Generators of GRANT, REVOKE, ADD ... TO GROUP, REMOVE ... FROM GROUP,
// CREATE GROUP and DROP GROUP: one executor node each, with the statement's
// names, privilege codes and lists copied into fixed-width arrays. Only the
// checks that need no catalog are made here (name and password lengths,
// list sizes, objects of SYSTEM); the executors do the rest.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

struct pn_t;

constexpr int CG_SEC_NAME = 8;        // user, group and password slots
constexpr int CG_SEC_COLUMN = 18;
constexpr int CG_MAX_PRIVS = 7;
constexpr int CG_MAX_USERS = 50;
constexpr int CG_MAX_COLUMNS = 252;

// Special privilege codes beside the table privilege codes 201-208.
constexpr std::uint16_t CG_PRIV_DBA = 209, CG_PRIV_CONNECT = 210, CG_PRIV_RESOURCE = 211;

// EX_GRANT_DBPRV, EX_GRANT_TBPRV, EX_REVOKE_DBPRV, EX_REVOKE_TBPRV.
struct ExSecurityNode {
    ex_t hdr;
    std::uint16_t nUser;      // 0: TO PUBLIC ("PUBLIC" in slot 0)
    std::uint16_t nPriv;
    std::uint16_t nCol;       // 0: the whole table
    std::uint16_t grantOpt;   // WITH GRANT OPTION
    char owner[CG_SEC_NAME];  // the current user when the statement names none
    char table[CG_SEC_COLUMN];
    std::uint16_t* privList;  // CG_MAX_PRIVS codes
    char* userList;           // CG_MAX_USERS names of 8
    char* pwdList;            // GRANT CONNECT: a password per name, as typed
    char* colList;            // CG_MAX_COLUMNS names of 18, the listed form only
    std::uint8_t cleared;     // 1 once run: the passwords are gone
};

// EX_A2GP, EX_RFGP, EX_CGP, EX_DGP.
struct ExGroupNode {
    ex_t hdr;
    std::uint16_t nUser;
    char group[CG_SEC_NAME];
    char* userList;           // CG_MAX_USERS names of 8 (ADD, REMOVE)
};

void cgGrant(SCMD* stmt, pn_t* node, ex_t** root);
void cgRevoke(SCMD* stmt, pn_t* node, ex_t** root);
void cgAddToGroup(SCMD* stmt, pn_t* node, ex_t** root);
void cgRemoveFromGroup(SCMD* stmt, pn_t* node, ex_t** root);
// node: the object node GROUP name.
void cgCreateGroup(SCMD* stmt, pn_t* node, ex_t** root);
void cgDropGroup(SCMD* stmt, pn_t* node, ex_t** root);

void cgInstallSecurityGenerators();
