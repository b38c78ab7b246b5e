// The keyword table, its lookup and the token map.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "sql/lx/lxkeyword.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/lxscan.h"

namespace {

// The dialect's keywords and their tokens, as published.
const char* const kKeywords =
    "ABORT 489; ADD 268; ALL 257; ALTER 261; AND 417; ANY 269; AS 271; ASC 272; AT 273; "
    "AUTOEXTEND 457; AVG 274; BACKUP 270; BEGIN 275; BETWEEN 281; BINARY 407; BLOB 343; "
    "BROWSE 477; BUILTIN 463; BULK 283; BY 284; CASCADE 336; CASE 494; CATALOG 479; CHAR 408; "
    "CHECK 474; CHECKPOINT 293; CLOSE 289; CLUSTERING 290; COLD 291; COLUMN 466; COLUMNS 402; "
    "COMMAND 476; COMMENT 292; COMMIT 276; CONNECT 266; CONNECTION 486; CONTINUE 294; "
    "COUNT 295; CREATE 296; CURRENT 297; CURSOR 298; DATA 308; DATABASE 299; DATAFILE 455; "
    "DATE 410; DB 299; DBA 265; DEBUG 300; DEC 409; DECIMAL 409; DECLARE 301; DEFAULT 473; "
    "DELETE 259; DESC 303; DESCRIBE 304; DESCRIPTOR 302; DISCONNECT 277; DISTINCT 305; "
    "DOMAIN 472; DOUBLE 406; DROP 306; DUAL 307; END 309; ESCAPE 456; EXCLUSIVE 310; "
    "EXECUTE 311; EXISTS 312; FETCH 314; FILE 285; FILLFACTOR 452; FLOAT 412; FOR 315; "
    "FOREIGN 333; FOUND 317; FROM 316; FUNCTION 461; GO 318; GOTO 319; GRANT 320; GROUP 321; "
    "HAVING 322; IDENTIFIED 330; IGNORE 484; IMMEDIATE 325; IN 422; INCLUDE 326; "
    "INCREMENTAL 488; INDEX 260; INHERIT 327; INPUT 470; INSERT 262; INT 413; INTEGER 413; "
    "INTO 328; IS 329; JOURNAL 458; KEY 331; KILL 485; LIKE 421; LOAD 467; LOCK 337; LONG 323; "
    "MATCH 491; MAX 420; MIN 419; MIXED 339; MODE 340; MONEY 411; MOVE 482; NAME 344; NO 459; "
    "NOCACHE 478; NOT 346; NOW 347; NULL 348; OBJECT 487; OF 349; OFF 350; OID 287; ON 351; "
    "ONLY 493; OPEN 352; OPTION 355; OR 418; ORDER 353; OUTER 481; PAGE 357; PAGES 356; "
    "PASSWORD 313; PLAN 471; PREPARE 359; PRESERVE 358; PRIMARY 332; PRIVILEGES 361; "
    "PROGRAM 362; PUBLIC 363; READ 492; RECOVER 365; REFERENCE 264; REFERENCES 334; "
    "REMOVE 367; REPAIR 483; RESET 368; RESOURCE 267; RESTRICT 335; RETURNS 462; REVOKE 369; "
    "ROLLBACK 280; ROW 370; RUN 371; SAMPLE 469; SAVEPOINT 372; SECTION 374; SELECT 258; "
    "SERIAL 464; SERVER 375; SET 376; SHARE 377; SMALLINT 414; SQLCA 378; SQLDA 379; "
    "SQLERROR 380; SQLWARNING 381; START 278; STATISTICS 382; STOP 383; STRING 490; SUM 384; "
    "SYNONYM 385; TABLE 386; TABLESPACE 286; TEMP 403; TEMPORARY 403; TERMINATE 279; TIME 453; "
    "TIMESTAMP 480; TO 388; TRANSFER 387; TYPE 390; UNION 391; UNIQUE 392; UNLOAD 468; "
    "UPDATE 263; USER 393; USING 394; VALUE 475; VALUES 395; VARBINARY 324; VARCHAR 416; "
    "VIEW 396; WAIT 460; WARM 397; WHENEVER 398; WHERE 399; WITH 400; WORK 401.";

// The published list is the reference and the table is checked against it row by row, so a keyword
// added to one must be added to the other in the same place. Tokens may repeat, as DATABASE and DB
// share 299, but texts may not.
TEST(LxKeyword, TableIsTheDialectsKeywordsInOrder) {
    std::string text(kKeywords);
    std::istringstream in(text);
    std::string entry;
    int row = 0;
    while (std::getline(in, entry, ';')) {
        // Extraction skips the blank that follows each separator, and reading the number stops at
        // the period after 401, so no entry needs trimming.
        std::istringstream fields(entry);
        std::string keyword;
        int token = 0;
        fields >> keyword >> token;
        // Stops the test when the list is longer than the table; otherwise the null text of the
        // end row would reach strlen and strcmp below.
        ASSERT_LT(row, LX_KEYWORD_COUNT);
        EXPECT_STREQ(lxKeywordTable[row].text, keyword.c_str()) << row;
        EXPECT_EQ(lxKeywordTable[row].token, token) << keyword;
        if (row > 0) {
            // Strictly less, so a duplicate text fails just as a misplaced one does.
            EXPECT_LT(std::strcmp(lxKeywordTable[row - 1].text, lxKeywordTable[row].text), 0);
        }
        // The lookup turns away names of 16 characters or more, so a row that long could never be
        // found.
        EXPECT_LT(std::strlen(lxKeywordTable[row].text), static_cast<std::size_t>(LX_KEYWORD_MAX));
        ++row;
    }
    // The assertion inside the loop catches a list that is too long; this one catches a list that
    // ends before the table does.
    EXPECT_EQ(row, LX_KEYWORD_COUNT);
    EXPECT_EQ(lxKeywordTable[LX_KEYWORD_COUNT].text, nullptr);
}

// Misses carry token 0, the value the variable starts with, so those rows also prove that a failed
// lookup leaves *token alone. The cases cover both ends of the table, names sorting before and
// after it, and near misses such as SELECT_.
TEST(LxKeyword, Lookup) {
    struct {
        const char* name;
        int fold;
        int found;
        std::int32_t token;
    } cases[] = {
        {"SELECT", 0, 1, 258},
        {"select", 0, 0, 0},
        {"select", 1, 1, 258},
        {"SeLeCt", 1, 1, 258},
        {"ABORT", 0, 1, 489},        // first row
        {"WORK", 0, 1, 401},         // last row
        {"DB", 1, 1, 299},
        {"DATABASE", 1, 1, 299},
        {"DECIMAL", 1, 1, 409},
        {"INTEGER", 1, 1, 413},
        {"TEMPORARY", 1, 1, 403},
        {"INCREMENTAL", 1, 1, 488},  // the longest keyword
        {"INCREMENTALS", 1, 0, 0},
        {"SELECTSELECTSELE", 1, 0, 0},   // 16 characters are never looked up
        {"A", 1, 0, 0},
        {"ZZZ", 1, 0, 0},
        {"", 1, 0, 0},
        {"SELECT_", 1, 0, 0},
    };
    for (const auto& c : cases) {
        std::int32_t token = 0;
        // Starts at -1, which matches neither expected result, so a lookup that forgets to write
        // *found fails on hits and misses alike.
        int found = -1;
        EXPECT_EQ(lxKeywordLookup(c.name, &token, &found, c.fold), 0);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(token, c.token) << c.name;
    }
}

// Runs the search to every position of the table. Fold is zero because the texts are upper case
// already and must match exactly as they stand.
TEST(LxKeyword, EveryRowIsFound) {
    for (int i = 0; i < LX_KEYWORD_COUNT; ++i) {
        std::int32_t token = 0;
        int found = 0;
        lxKeywordLookup(lxKeywordTable[i].text, &token, &found, 0);
        EXPECT_EQ(found, 1) << lxKeywordTable[i].text;
        EXPECT_EQ(token, lxKeywordTable[i].token) << lxKeywordTable[i].text;
    }
}

// Row k belongs to scanner kind k, and both its token and its class are fixed here. A class of 3
// leaves room for two operands, as for 427, while 346, the token of NOT, has class 2 for its
// single operand.
TEST(LxKeyword, TokenMapByScannerKind) {
    // Sized by the map's own row count: a map that grows leaves zero rows here that fail the
    // comparison, and one that shrinks makes this list too long to compile.
    const LxTokenMapRow expected[LX_TOKEN_MAP_ROWS] = {
        {436, 1}, {449, 1}, {434, 1}, {44, 1},   {433, 1},  {427, 3},  {430, 3},  {429, 3},
        {432, 3}, {431, 3}, {40, 1},  {424, 3},  {428, 3},  {346, 2},  {438, 1},  {423, 3},
        {437, 2}, {41, 1},  {435, 1}, {426, 3},  {425, 3},  {441, 8},  {447, 13}, {446, 11},
        {442, 12}, {443, 14}, {439, 9}, {440, 8}, {444, 15}, {454, 17}, {448, 18},
    };
    for (int k = 0; k < LX_TOKEN_MAP_ROWS; ++k) {
        EXPECT_EQ(LxTokenMap[k].token, expected[k].token) << k;
        EXPECT_EQ(LxTokenMap[k].tokenClass, expected[k].tokenClass) << k;
    }
    // The map is indexed by the scanner's own kinds.
    EXPECT_EQ(LxTokenMap[LX_IDENT].token, TK_IDENT);
    // Going through the scanner's named kinds notices a renumbering of these kinds, which the
    // comparison by plain index above cannot see.
    EXPECT_EQ(LxTokenMap[LX_TIMESTAMP].token, TK_TS_LIT);
}

}  // namespace
