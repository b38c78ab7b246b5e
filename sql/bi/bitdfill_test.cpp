// The binder's descriptor filled from table descriptors loaded out of real
// catalog rows, and column names bound against it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sql/bi/biint.h"
#include "sql/bi/bitdfill.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadescfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

class BiTdFill : public ScaDescTest {
protected:
    void SetUp() override {
        ScaDescTest::SetUp();
        cmd.magic = SCMD_MAGIC;
        cmd.session = &session;
        b.stmt = &cmd;
    }
    void TearDown() override {
        if (desc != nullptr) tdcRemove(&session, desc);
        if (cmd.cmhp != nullptr) utHeapFree(heap, HEAP_LVL_CMD, &cmd.cmhp);
        ScaDescTest::TearDown();
    }

    // Loads owner ALICE's name; 0 or the loader's code.
    int load(const char* name) { return scaLoadTableDesc(&session, "ALICE", name, &desc); }

    // Fills bt from the loaded descriptor; 0 or the code raised.
    int fill() {
        try {
            biTableDescFromSca(&b, desc, &bt);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }

    // Binds the bare column name against a scope of source 1 over bt; the
    // bound q_SC, or null with *code set.
    qnSc* bindName(const char* name, int* code) {
        *code = 0;
        try {
            BindScope* scope = biNewScope(&b, nullptr);
            biScopeFromTable(&b, scope, 1, &bt);
            auto* cn = biNew<qnCname>(&b, q_CNAME);
            utStrPadCopy(cn->name, name, QT_NAME_LEN, ' ');
            qn_t* slot = cn;
            bindColumnName(&b, &slot, scope);
            return slot->nTyp == q_SC ? static_cast<qnSc*>(slot) : nullptr;
        } catch (const SvRaise& r) {
            *code = r.code;
            return nullptr;
        }
    }

    static void setCol16(TableDesc* d, int col, int off, int v) { lePut16(d->cols[col].row + off, static_cast<std::uint16_t>(v)); }

    SCMD cmd{};
    BiBind b{};
    BiTableDesc bt{};
    TableDesc* desc = nullptr;
};

ScaDescTest::Table orders() {
    ScaDescTest::Table t;
    t.name = "ORDERS";
    t.cols = {{"ID"}, {"CUSTOMER", SDT_CHR, 18}, {"AMOUNT", SDT_DEC, 6}};
    return t;
}

std::string text(const char* f, int n) { return std::string(f, static_cast<std::size_t>(n)); }

TEST_F(BiTdFill, ATableGivesItsPseudoColumnFirstAndItsColumnsBindByName) {
    addTableRows(orders());
    ASSERT_EQ(load("ORDERS"), 0) << where();
    // Nullability, precision and the serial column as DDL would leave them.
    setCol16(desc, 2, SCA_CLR_NULLABLE, 1);
    lePut32(desc->cols[3].row + SCA_CLR_PRECISION, 10);
    setCol16(desc, 3, SCA_CLR_SCALE, 2);
    lePut32(desc->tbRow + SCA_TBR_SERIAL_COL, 1);
    // A type without precision or scale is written with -1 for them.
    lePut32(desc->cols[2].row + SCA_CLR_PRECISION, 0xffffffffu);
    setCol16(desc, 2, SCA_CLR_SCALE, -1);
    ASSERT_EQ(fill(), 0);

    EXPECT_EQ(bt.kind, BI_TABLE_BASE);
    EXPECT_EQ(text(bt.owner, QT_OWNER_LEN), "ALICE   ");
    EXPECT_EQ(text(bt.name, QT_NAME_LEN), "ORDERS            ");
    EXPECT_EQ(bt.serialCol, 1);
    ASSERT_EQ(bt.nCol, 4);
    struct Want {
        const char* name;
        int order, type, len, prec, scale, nullable;
    } want[] = {
        {"OID               ", 0, SDT_TID, 8, 0, 0, 0},
        {"ID                ", 1, SDT_INT, 4, 0, 0, 0},
        {"CUSTOMER          ", 2, SDT_CHR, 18, 0, 0, 1},
        {"AMOUNT            ", 3, SDT_DEC, 6, 10, 2, 0},
    };
    for (int i = 0; i < 4; ++i) {
        const BiColumnDesc& c = bt.cols[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(text(c.name, QT_NAME_LEN), want[i].name);
        EXPECT_EQ(c.order, want[i].order);
        EXPECT_EQ(c.tl.type, want[i].type);
        EXPECT_EQ(c.tl.len, want[i].len);
        EXPECT_EQ(c.tl.prec, want[i].prec);
        EXPECT_EQ(c.tl.scale, want[i].scale);
        EXPECT_EQ(c.nullable, want[i].nullable);
    }
    // The record copies what it holds: it does not point into the descriptor.
    EXPECT_FALSE(reinterpret_cast<const unsigned char*>(bt.cols) >= reinterpret_cast<const unsigned char*>(desc->cols) &&
                 reinterpret_cast<const unsigned char*>(bt.cols) < reinterpret_cast<const unsigned char*>(desc->cols + 4));

    int code = 0;
    const qnSc* sc = bindName("CUSTOMER", &code);
    ASSERT_NE(sc, nullptr) << code;
    EXPECT_EQ(sc->tl.type, SDT_CHR);
    EXPECT_EQ(sc->tl.len, 18);
    EXPECT_EQ(sc->nul, BI_NUL_NULLABLE);
    sc = bindName("ID", &code);
    ASSERT_NE(sc, nullptr) << code;
    EXPECT_EQ(sc->nul, BI_NUL_SERIAL);
    sc = bindName("OID", &code);
    ASSERT_NE(sc, nullptr) << code;
    EXPECT_EQ(sc->tl.type, SDT_TID);
    EXPECT_EQ(sc->nul, 0);
    EXPECT_EQ(bindName("PRICE", &code), nullptr);
    EXPECT_EQ(code, ERR_INVALID_COLUMN);
}

TEST_F(BiTdFill, AViewHasOnlyItsCatalogColumns) {
    ScaDescTest::Table v = orders();
    v.name = "BIG_ORDERS";
    v.view = true;
    addTableRows(v);
    ASSERT_EQ(load("BIG_ORDERS"), 0) << where();
    ASSERT_EQ(fill(), 0);
    EXPECT_EQ(bt.kind, BI_TABLE_VIEW);
    ASSERT_EQ(bt.nCol, 3);
    EXPECT_EQ(text(bt.cols[0].name, 2), "ID");
    EXPECT_EQ(bt.cols[0].order, 1);
    int code = 0;
    const qnSc* sc = bindName("AMOUNT", &code);
    ASSERT_NE(sc, nullptr) << code;
    EXPECT_EQ(sc->tl.type, SDT_DEC);
    EXPECT_EQ(bindName("OID", &code), nullptr);
    EXPECT_EQ(code, ERR_INVALID_COLUMN);
}

// Catalog rows whose values the binder's fields cannot hold are refused, not
// cut into a different type; a serial column outside the table names none.
TEST_F(BiTdFill, ValuesBeyondTheBindersFieldsAreRefused) {
    addTableRows(orders());
    ASSERT_EQ(load("ORDERS"), 0) << where();
    lePut32(desc->tbRow + SCA_TBR_SERIAL_COL, 300);
    ASSERT_EQ(fill(), 0);
    EXPECT_EQ(bt.serialCol, 0);

    struct Case {
        int off;
        std::uint32_t v;
    } cases[] = {{SCA_CLR_LENGTH, 70000}, {SCA_CLR_LENGTH, 0xffffffffu}, {SCA_CLR_PRECISION, 40000}};
    for (const Case& c : cases) {
        const std::uint32_t old = leGet32(desc->cols[2].row + c.off);
        lePut32(desc->cols[2].row + c.off, c.v);
        bt = BiTableDesc{};
        EXPECT_EQ(fill(), ERR_INV_NCOL) << c.off << " " << c.v;
        EXPECT_EQ(bt.cols, nullptr);
        lePut32(desc->cols[2].row + c.off, old);
    }
    lePut16(desc->tbRow + SCA_TBR_NUM_COL, 0);
    EXPECT_EQ(fill(), ERR_INV_NCOL);
}

}  // namespace
