/*
 * Checks the type tables, the type code packing and the value cell against values written out by
 * hand, so that a reordered or altered table row shows up here. The lookups are tried with inputs
 * that should match and with ones that should not, including selectors that must leave the output
 * alone. The image test reads bytes at fixed offsets, which pins the layout as well as the values.
 */
#include <gtest/gtest.h>

#include <string>

#include "ut/src/utsdt.h"
#include "ut/src/utval.h"

TEST(UtSdtName, NamesEveryCode) {
    const char* want[17] = {"INTEGER", "BINARY", "CHAR",          "VARCHAR", "FLOAT",  "DECIMAL", "OID",    "TIMESTAMP", "DATE",
                            "MONEY",   "LONGVARCHAR", "LONGVARBINARY", "TIME", "UNKNOW", "FILE",    "SERIAL", "UNKNOW"};
    for (int sdt = 0; sdt <= 16; ++sdt) {
        // The longest name, "LONGVARBINARY", takes 14 bytes with its terminator.
        char buf[16];
        utSdtName(sdt, buf);
        EXPECT_STREQ(buf, want[sdt]) << sdt;
    }
}

TEST(UtSqlTypeTable, LengthTellsSmallintFromIntegerAndFloatFromDouble) {
    struct Case { int sdt, length; const char* name; int odbc; };
    const Case cases[] = {
        {SDT_INT, 2, "SMALLINT", 5}, {SDT_INT, 4, "INTEGER", 4}, {SDT_FLT, 4, "FLOAT", 7},
        {SDT_FLT, 8, "DOUBLE", 8},   {SDT_SERIAL, 4, "SERIAL", 4}, {SDT_FILE, 0, "FILE", -1},
        {SDT_VAR, 30, "VARCHAR", 12}, {SDT_TIMESTAMP, 0, "TIMESTAMP", 11},
    };
    // The VARCHAR case passes a length of 30 although its row holds 0, which shows that length is
    // ignored outside SDT_INT and SDT_FLT.
    for (const Case& c : cases) {
        const SqlTypeRow* r = utSqlTypeRow(c.sdt, c.length);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_STREQ(r->name, c.name);
        EXPECT_EQ(r->odbcType, c.odbc) << c.name;
    }
    // No integer row has length 8, and SDT_NULL has no row at all, so both scans run to the end
    // row.
    EXPECT_EQ(utSqlTypeRow(SDT_INT, 8), nullptr);
    EXPECT_EQ(utSqlTypeRow(SDT_NULL, 0), nullptr);
    EXPECT_EQ(SqlTypeTable[17].sdt, -1);
}

TEST(UtTypeInfo, RowsAndFields) {
    // FILE keeps ODBC type -6 here while the SQL type table says -1.
    EXPECT_STREQ(TypeInfoRows[12].name, "FILE");
    EXPECT_EQ(TypeInfoRows[12].odbcType, -6);
    EXPECT_EQ(TypeInfoRows[15].autoIncrement, 1);

    // 77 is a marker: selectors 0 and 5 lie just outside the handled range 1 to 4 and must not
    // overwrite it.
    std::int32_t v = 77;
    utTypeInfoField(0, &TypeInfoRows[0], &v);
    EXPECT_EQ(v, 77);
    utTypeInfoField(5, &TypeInfoRows[0], &v);
    EXPECT_EQ(v, 77);
    utTypeInfoField(2, &TypeInfoRows[0], &v);
    EXPECT_EQ(v, 1);
    utTypeInfoField(3, &TypeInfoRows[0], &v);
    EXPECT_EQ(v, 3);
    utTypeInfoField(4, &TypeInfoRows[13], &v);
    EXPECT_EQ(v, 17);

    unsigned char img[TYPE_INFO_IMAGE_SIZE];
    utTypeInfoImage(&TypeInfoRows[14], img);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img), 18), "TIMESTAMP         ");
    // The two bytes are joined low byte first, the order in which the image stores its numbers.
    EXPECT_EQ(img[18] | (img[19] << 8), 11);
    EXPECT_EQ(img[20], 27);
    // The suffix field is filled up with zero bytes, so it can be read as a C string, unlike the
    // blank-padded name.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img + 42)), "'ts");
    EXPECT_EQ(img[78], 1);          // nullable
    EXPECT_EQ(img[110], 3);         // max scale
}

TEST(UtTypeCode, TwelveBitsOnly) {
    TypeCode tc = 0;
    EXPECT_EQ(utTypeCode(VK_CHAR, 4095, &tc), 0);
    EXPECT_EQ(tc, 0x1FFF);
    EXPECT_EQ(tcKind(tc), VK_CHAR);
    EXPECT_EQ(tcNum(tc), 4095);
    // 4095 is the largest number that fits 12 bits; 4096 must be refused rather than wrapped to 0.
    EXPECT_EQ(utTypeCode(VK_CHAR, 4096, &tc), ERR_KEY_TOO_LONG);
}

// One cell is reused for all kinds, so each setter must replace kind and length along with the
// payload. 2.5 and 1.5 are exact in binary, which allows comparing for equality.
TEST(UtValueCell, PayloadRoundTrips) {
    ValueCell c{};
    vcSetInt(c, -42);
    EXPECT_EQ(vcInt(c), -42);
    vcSetDouble(c, 2.5);
    EXPECT_EQ(vcDouble(c), 2.5);
    vcSetFloat(c, 1.5f);
    EXPECT_EQ(c.length, 4);
    // The length of 4 makes vcDouble read a float and widen it; reading 8 bytes would mix in
    // leftovers of the earlier double.
    EXPECT_EQ(vcDouble(c), 1.5);
    const char text[] = "abc";
    vcSetPtr(c, VK_CHAR, text, 3);
    EXPECT_EQ(vcPtr(c), reinterpret_cast<const unsigned char*>(text));
    vcSetNull(c);
    EXPECT_EQ(c.kind, VK_NULL);
}

TEST(UtServerKind, Quillon) {
    char buf[9];
    EXPECT_EQ(utServerKind(buf), 0);
    EXPECT_STREQ(buf, "QUILLON");
}
