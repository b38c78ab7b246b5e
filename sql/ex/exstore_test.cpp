// Tablespaces and data files through SQL.
#include <string>
#include <vector>

#include "sql/cg/cgstore.h"
#include "sql/ex/exkeyfx_test.h"
#include "sql/sca/scacols.h"
#include "ut/src/uterrno.h"

namespace {

using namespace sca;

class Store : public ExKeyDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExKeyDb::SetUp());
        std::string lines;
        for (const char* f : {"D1", "D2", "D3", "B1", "N1", "A1", "AB"}) lines += std::string(f) + " = " + db.file(f) + ".db 20\n";
        db.configure(lines);
    }
    bool fileRow(const std::string& name, std::vector<unsigned char>* row = nullptr) {
        return probe(SCA_SYSFILE, "#1 == '" + name + "'", row);
    }
    bool tsRow(const std::string& name, std::vector<unsigned char>* row = nullptr) {
        return probe(SCA_SYSTABLESPACE, "#1 == '" + name + "'", row);
    }
};

TEST_F(Store, ATablespaceTakesItsFirstDataFileFirst) {
    ASSERT_EQ(prepare("CREATE TABLESPACE TS1 DATAFILE B1 TYPE = BLOB, D1, D2"), 0) << where();
    const auto* n = reinterpret_cast<const TablespaceNode*>(st->rootNode);
    ASSERT_EQ(n->nFile, 3);
    EXPECT_EQ(std::string(n->fileName, 54), "D1                B1                D2                ");
    EXPECT_EQ(n->fileType[0], 1);
    EXPECT_EQ(n->fileType[1], 2);
    EXPECT_EQ(n->fileType[2], 1);
    ASSERT_EQ(execute(), 0) << where() << st->err.text;
    std::vector<unsigned char> ts, fl;
    ASSERT_TRUE(tsRow("TS1", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_FILES), 3);
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES), 60);
    ASSERT_TRUE(fileRow("B1", &fl));
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_TYPE), 2);
    EXPECT_EQ(trimmed(fl, SCA_SYSFILE, FL_TS_NAME), "TS1");
    EXPECT_EQ(prepare("CREATE TABLESPACE TS2 DATAFILE B1 TYPE = BLOB"), ERR_NO_DATAFILE_IN_TABLESPACE);
    EXPECT_EQ(run("CREATE TABLESPACE TS1 DATAFILE N1"), ERR_DUPLICATE_TABLESPACE);
    EXPECT_EQ(run("CREATE TABLESPACE TS2 DATAFILE D1"), ERR_DUPLICATE_FILE);
    EXPECT_STREQ(st->err.text, ": D1");
}

TEST_F(Store, ASecondFileThatExistsLeavesNothingOfTheStatement) {
    ASSERT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1"), 0) << where();
    EXPECT_EQ(run("CREATE TABLESPACE TS2 DATAFILE N1, D1"), ERR_DUPLICATE_FILE);
    EXPECT_FALSE(tsRow("TS2"));
    EXPECT_FALSE(fileRow("N1"));
    EXPECT_EQ(run("CREATE TABLESPACE TS3 DATAFILE D2"), 0) << where();
}

TEST_F(Store, OnlyAnEmptyTablespaceIsDropped) {
    ASSERT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1, B1 TYPE = BLOB"), 0) << where();
    std::vector<ColumnDesc> cols{col("A")};
    ScaTableDef def = tableDef("ANNA", "T", cols);
    def.tsName = "TS1";
    TableDesc* d = nullptr;
    ASSERT_EQ(scaCreateTableRows(s, def, &d), 0) << where();
    EXPECT_EQ(run("DROP TABLESPACE TS1"), ERR_NON_EMPTY_TS);
    EXPECT_TRUE(tsRow("TS1"));
    EXPECT_TRUE(fileRow("D1"));
    ASSERT_EQ(scaDropTableRows(s, "ANNA", "T"), 0) << where();
    ASSERT_EQ(run("DROP TABLESPACE TS1"), 0) << where() << st->err.text;
    EXPECT_FALSE(tsRow("TS1"));
    EXPECT_FALSE(fileRow("D1"));
    EXPECT_FALSE(fileRow("B1"));
    EXPECT_EQ(run("DROP TABLESPACE TS1"), ERR_INVALID_TABLESPACE);
}

TEST_F(Store, TurningExtensionOffUpdatesEveryFileOfTheTablespace) {
    ASSERT_EQ(run("CREATE AUTOEXTEND TABLESPACE TA DATAFILE A1"), 0) << where() << st->err.text;
    std::vector<unsigned char> ts;
    ASSERT_TRUE(tsRow("TA", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_TYPE), 1);
    // More SYSFILE rows than one scan request brings, out of step.
    const SysCatRow& f = SystemCatalogTable[SCA_SYSFILE];
    for (int k = 0; k < 12; ++k) {
        unsigned char row[128] = {};
        scaPutText(row, f, FL_NAME, ("X" + std::to_string(k)).c_str());
        scaPutInt(row, f, FL_TYPE, k % 2 == 0 ? 1 : 2);
        scaPutText(row, f, FL_TS_NAME, "TA");
        scaPutInt(row, f, FL_NPAGES, 999);
        OID at{};
        ASSERT_EQ(scaInsertSysRow(s, SCA_SYSFILE, &at, row), 0) << where();
    }
    ASSERT_EQ(run("ALTER TABLESPACE TA SET AUTOEXTEND OFF"), 0) << where() << st->err.text;
    ASSERT_TRUE(tsRow("TA", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_TYPE), 0);
    const int data = num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES);
    for (int k = 0; k < 12; ++k) {
        std::vector<unsigned char> fl;
        ASSERT_TRUE(fileRow("X" + std::to_string(k), &fl));
        EXPECT_NE(num(fl, SCA_SYSFILE, FL_NPAGES), 999) << k;
        if (k % 2 == 0) {
            EXPECT_EQ(num(fl, SCA_SYSFILE, FL_NPAGES), data) << k;
        }
    }
    EXPECT_EQ(run("ALTER TABLESPACE TA SET AUTOEXTEND OFF"), ERR_TURN_OFF_INV_TS);
    EXPECT_EQ(run("ALTER TABLESPACE NOPE SET AUTOEXTEND OFF"), ERR_INVALID_TABLESPACE);
}

TEST_F(Store, FilesAreAddedAndResizedWithTheEnginesFigures) {
    ASSERT_EQ(run("CREATE TABLESPACE TS1 DATAFILE D1"), 0) << where();
    ASSERT_EQ(run("ALTER TABLESPACE TS1 ADD DATAFILE D2"), 0) << where() << st->err.text;
    ASSERT_EQ(run("ALTER TABLESPACE TS1 ADD DATAFILE B1 TYPE = BLOB"), 0) << where() << st->err.text;
    std::vector<unsigned char> fl, ts;
    ASSERT_TRUE(fileRow("B1", &fl));
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_TYPE), 2);
    ASSERT_EQ(run("ALTER DATAFILE D2 ADD 10 PAGES"), 0) << where() << st->err.text;
    ASSERT_TRUE(fileRow("D2", &fl));
    EXPECT_EQ(num(fl, SCA_SYSFILE, FL_NPAGES), 30);
    ASSERT_TRUE(tsRow("TS1", &ts));
    EXPECT_EQ(num(ts, SCA_SYSTABLESPACE, TS_NUM_PAGES), 70);
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"ALTER DATAFILE SYSJNL1 ADD 10 PAGES", ERR_CC_INV_FIL_TYP},
        {"ALTER DATAFILE NOPE ADD 10 PAGES", ERR_INVALID_FILE},
        {"ALTER TABLESPACE NOPE ADD DATAFILE D3", ERR_INVALID_TABLESPACE},
        {"ALTER TABLESPACE TS1 ADD DATAFILE D2", ERR_DUPLICATE_FILE},
        {"ALTER TABLESPACE TS1 ADD DATAFILE ABCDEFGHIJKLMNOPQRS", ERR_STS_FILE_NAME},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.code) << c.text;
}

}  // namespace
