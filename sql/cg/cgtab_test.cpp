// The nodes of CREATE DOMAIN and DROP DOMAIN as their executors get them,
// and a column typed by a domain inheriting its default.
#include "sql/cg/cgtab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sql/cg/cgcoldef.h"
#include "sql/ex/exfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// These tests prepare CREATE DOMAIN, DROP DOMAIN and CREATE TABLE statements and read the
// resulting root node through the node type its executor code stands for. The first runs a table
// of domain definitions; the second edits a domain's catalog row by hand, then checks the column
// rows a table built on that domain carries.
class CgTab : public ExDb {};

TEST_F(CgTab, DomainNodesCarryTypeDefaultAndCheck) {
    // DEFAULT NULL counts as a default: noDef is 0, the type is SDT_NULL and the binary length 0.
    // Only a domain without a DEFAULT clause has noDef 1. D2's default keeps the literal's own
    // length of 2, not the domain's 8.
    const struct {
        const char* sql;
        int type, len, defType, defLen;
        const char* defText;
        bool check;
        int noDef;
    } cases[] = {
        {"CREATE DOMAIN D1 AS INTEGER DEFAULT 5 CHECK VALUE > 0", SDT_INT, 4, SDT_INT, 4, "5", true, 0},
        {"CREATE DOMAIN D2 CHAR(8) DEFAULT 'ab'", SDT_CHR, 8, SDT_CHR, 2, "'ab'", false, 0},
        {"CREATE DOMAIN D3 DECIMAL(7,2) DEFAULT NULL", SDT_DEC, 6, SDT_NULL, 0, "NULL", false, 0},
        {"CREATE DOMAIN D4 DATE", SDT_DATE, 4, 0, 0, "", false, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(prepare(c.sql), 0) << c.sql << " " << st->err.code << " " << st->err.text;
        // The node code must be confirmed before the cast, because the root is only known as a
        // general ex_t.
        ASSERT_EQ(st->rootNode->exTyp, EX_CDOM);
        const auto* d = reinterpret_cast<const DomainNode*>(st->rootNode);
        EXPECT_EQ(d->type, c.type) << c.sql;
        EXPECT_EQ(d->len, c.len) << c.sql;
        EXPECT_EQ(d->noDef, c.noDef) << c.sql;
        EXPECT_EQ(d->noChk, c.check ? 0 : 1) << c.sql;
        if (c.check) {
            // Text fields are compared through their stored lengths. The CHECK text starts after
            // the keyword.
            EXPECT_EQ(std::string(d->chkText, d->chkLen), "VALUE > 0");
        }
        if (c.noDef == 0) {
            EXPECT_EQ(d->defType, c.defType) << c.sql;
            EXPECT_EQ(d->defBinLen, c.defLen) << c.sql;
            EXPECT_EQ(std::string(d->defText, d->defTextLen), c.defText) << c.sql;
        }
    }
    EXPECT_EQ(prepare("CREATE DOMAIN BOB.D5 INTEGER"), ERR_UID_DIFFER_FROM_OWNER);
    ASSERT_EQ(prepare("DROP DOMAIN D1"), 0);
    ASSERT_EQ(st->rootNode->exTyp, EX_DDOM);
    // objName has no terminator, so all 18 characters are compared, blanks included.
    EXPECT_EQ(std::string(reinterpret_cast<const DropNode*>(st->rootNode)->objName, 18), "D1                ");
}

TEST_F(CgTab, AColumnOfADomainInheritsItsDefault) {
    s->optionWord = static_cast<std::uint16_t>(s->optionWord & ~SDCB_OPT_SYSTEM);
    const OID dom = addDomain("PRICE", SDT_INT, 4);
    // The domain's default, as CREATE DOMAIN stores it.
    std::vector<unsigned char> row;
    OID at{};
    // The probe yields both the row image to edit and the OID that the update below needs.
    ASSERT_TRUE(probe(SCA_SYSDOMAIN, "#1 == 'PRICE             '", &row, &at));
    const SysCatRow& t = *scaSysRow(s, SCA_SYSDOMAIN);
    scaPutText(row.data(), t, 3, "7");
    scaPutInt(row.data(), t, 5, 4);
    lePut32(row.data() + scaColumnOffset(t, 4), 7);
    // The mask names the three columns just changed: bits 3, 4 and 5.
    ASSERT_EQ(scaUpdateSysRow(s, SCA_SYSDOMAIN, at, row.data(), (1u << 3) | (1u << 4) | (1u << 5)), 0);
    ASSERT_EQ(prepare("CREATE TABLE T (A PRICE, B PRICE DEFAULT 9)"), 0) << st->err.code << " " << st->err.text;
    const auto* n = reinterpret_cast<const TableNode*>(st->rootNode);
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    ASSERT_EQ(n->nCol, 2);
    // A takes the domain's 7 and B's own DEFAULT 9 wins, yet both rows keep the domain's OID.
    for (int k = 0; k < 2; ++k) {
        const unsigned char* r = n->colArr[k].row;
        EXPECT_TRUE(oidEqual(scaGetOid(r, c, sca::CL_DOMAIN), dom));
        EXPECT_EQ(scaGetInt(r, c, sca::CL_BIN_DEF_LEN), 4);
        EXPECT_EQ(static_cast<std::int32_t>(leGet32(r + CG_CLR_BIN_DEF)), k == 0 ? 7 : 9);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + CG_CLR_ASCII_DEF), 1), k == 0 ? "7" : "9");
    }
}

}  // namespace
