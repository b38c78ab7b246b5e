// Column definitions of CREATE TABLE, ALTER TABLE ADD and CREATE DOMAIN:
// a declared type turned into its type code, length, precision and scale;
// a DEFAULT kept both as its text and as its value converted once into the
// column's stored form; a CHECK constraint compiled and kept with its text
// for the executor, which stores the two as long values when it makes the
// column. Every failure is recorded and raised.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"

struct pn_t;
struct qnDomain;

// Byte offsets in a SYSCOLUMN row image beyond those of the descriptor.
constexpr int CG_CLR_ASCII_DEF = 132, CG_CLR_BIN_DEF = 164, CG_CLR_BIN_DEF_LEN = 196, CG_CLR_DEF_FUNC = 198;
constexpr int CG_CLR_CONSTRAINT = 208, CG_CLR_COMPILED = 228;
constexpr int CG_DEFAULT_MAX = 32;          // bytes of a default's text and of its image
constexpr int CG_DEC_MAX_PRECISION = 17;

// The type of a declared type node (a type keyword leaf, a node with its
// length or precision and scale, or a domain's name). For a domain also
// its OID and, when domainRow is given, its SYSDOMAIN row.
void cgCheckTypeDef(SCMD* stmt, const pn_t* type, std::int16_t* sdt, std::int16_t* length, std::int16_t* precision,
                    std::int16_t* scale, OID* domain, unsigned char* domainRow);
// The column row's type, length, precision, scale and DOMAIN_OID; the
// default is cleared, or inherited from the domain.
void cgColumnType(SCMD* stmt, const pn_t* type, ColumnDesc* col);
// The column's DEFAULT (node null: the row keeps what its type gave it).
void cgColumnDefault(SCMD* stmt, const pn_t* dflt, ColumnDesc* col);
// The default of a domain node: its value constant and its text constant.
void cgDomainDefault(SCMD* stmt, const pn_t* dflt, qnDomain* dom);
// A column's CHECK as the generator leaves it: its text and its compiled
// program in the statement's executor memory (text null: no CHECK). The
// executor stores both as the column row's long values when it runs the
// statement, so that a statement that never runs, or fails, leaves none.
struct CgColumnCheck {
    const char* text;
    std::int32_t textLen;
    const unsigned char* program;   // a PredBlock
    std::int32_t programLen;
};
// The column's CHECK (node null: no constraint) compiled into *out; the
// row's two long-value fields are cleared, to be filled by the executor.
void cgColumnCheck(SCMD* stmt, const pn_t* check, ColumnDesc* col, CgColumnCheck* out);
