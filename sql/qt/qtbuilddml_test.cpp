// Query-tree builder: INSERT, UPDATE, DELETE, CREATE VIEW and CREATE DOMAIN.
#include <gtest/gtest.h>

#include <cstring>

#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"

namespace {

TEST(QtDml, Shapes) {
    struct Case {
        const char* sql;
        const char* dump;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (1, NULL, )",
         "|0 nTyp : q_INSERT,  # of member = 3\n"
         "   |1 nTyp : q_COLVAL, \n      |2 nTyp : q_CNUM,  number = 1\n"
         "      |2 nTyp : q_CONST,  tl = (0,4,0,0), value = 1\n"
         "   |1 nTyp : q_COLVAL, \n      |2 nTyp : q_CNUM,  number = 2\n      |2 nTyp : q_NULL, \n"
         "   |1 nTyp : q_COLVAL, \n      |2 nTyp : q_CNUM,  number = 3\n      |2 nTyp : q_DEFAULT, \n"
         "|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n"},
        {"UPDATE t SET a = 1 WHERE CURRENT OF c",
         "|0 nTyp : q_UPDATE,  # of member = 1\n   |1 nTyp : q_COLVAL, \n"
         "      |2 nTyp : q_CNAME,       column name = a\n      |2 nTyp : q_CONST,  tl = (0,4,0,0), value = 1\n"
         "|0 nTyp : q_CURRENT,  cursor name = c                 \n|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n"},
        {"DELETE FROM o.t WHERE a = 2",
         "|0 nTyp : q_DELETE,   |0 nTyp : q_DELETE\n|0 nTyp : q_FILTER, \n"
         "   |1 nTyp : q_EQL,  nul = 0, tl = (0,0,0,0)\n      |2 nTyp : q_CNAME,       column name = a\n"
         "      |2 nTyp : q_CONST,  tl = (0,4,0,0), value = 2\n|0 nTyp : q_TABLE,  tnum = 0, table = o.t\n"},
        {"INSERT INTO t (a) SELECT b FROM u",
         "|0 nTyp : q_INTO,  # of column = 1\n   |1 nTyp : q_CNAME,    column name = a\n"
         "|0 nTyp : q_PROJECT,  # of member = 1\n   |1 nTyp : q_ALIAS,  alias name = b                 \n"
         "      |2 nTyp : q_CNAME,       column name = b\n|0 nTyp : q_TABLE,  tnum = 0, table = U.u\n"
         "|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n"},
    };
    for (const Case& c : cases) {
        QtTestEnv env;
        ASSERT_EQ(env.build(c.sql), 0) << c.sql << " " << env.errorText();
        EXPECT_EQ(qtDumpText(env.tree), c.dump) << c.sql;
    }
}

TEST(QtDml, Codes) {
    const struct {
        const char* sql;
        int code;
    } cases[] = {
        {"INSERT INTO t (a, b) VALUES (1)", ERR_INV_INS_VAL_LIST},
        {"INSERT INTO t (a) VALUES (1, 2)", ERR_INV_INS_VAL_LIST},
        {"INSERT INTO t VALUES (1, 2, 3)", 0},
        {"UPDATE t SET a = 1 WHERE CURRENT OF \"c\"", ERR_SQL_INTERNAL},
        {"UPDATE t SET a = 1 WHERE CURRENT OF c(2)", 0},
        {"CREATE DOMAIN money AS DEC(10,2)", ERR_INVALID_DOMAIN_NAME},
        {"CREATE DOMAIN double AS INTEGER", ERR_INVALID_DOMAIN_NAME},
        {"CREATE DOMAIN decimal AS INTEGER", ERR_INVALID_DOMAIN_NAME},
        {"CREATE DOMAIN d AS SERIAL", ERR_SERIAL_DOMAIN},
        {"CREATE DOMAIN d AS other", ERR_NESTED_DOMAIN},
        {"CREATE DOMAIN d AS INTEGER DEFAULT f(1)", ERR_NO_ARGUMENT_FUNCTION},
        {"CREATE DOMAIN d AS INTEGER DEFAULT 5", 0},
    };
    for (const auto& c : cases) {
        QtTestEnv env;
        EXPECT_EQ(env.build(c.sql), c.code) << c.sql << " " << env.errorText();
    }
    QtTestEnv env;
    EXPECT_EQ(env.build("CREATE DOMAIN money AS DEC(10,2)"), ERR_INVALID_DOMAIN_NAME);
    EXPECT_STREQ(env.errorText(), ": money");
}

TEST(QtDml, DomainDefaults) {
    QtTestEnv env;
    ASSERT_EQ(env.build("CREATE DOMAIN d AS INTEGER DEFAULT NULL CHECK VALUE > 0"), 0);
    auto* d = static_cast<const qnDomain*>(env.tree);
    ASSERT_EQ(d->nTyp, q_DOMAIN);
    auto* v = static_cast<const qnConst*>(d->dflt);
    auto* t = static_cast<const qnConst*>(d->dfltText);
    EXPECT_EQ(v->tl.type, 13);
    EXPECT_EQ(qtNodeSize(v), 144);
    EXPECT_EQ(t->tl.type, 2);
    EXPECT_EQ(t->tl.len, 4);
    EXPECT_EQ(std::memcmp(t->value, "NULL", 4), 0);
    EXPECT_EQ(d->dfltIsFunc, 0);
    ASSERT_NE(d->check, nullptr);
    EXPECT_EQ(d->check->nTyp, q_GRT);
    auto* ct = static_cast<const qnConst*>(d->checkText);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ct->value), ct->tl.len), "VALUE > 0");

    ASSERT_EQ(env.build("CREATE DOMAIN e AS INTEGER DEFAULT now()"), 0) << env.errorText();
    d = static_cast<const qnDomain*>(env.tree);
    EXPECT_EQ(d->dfltIsFunc, 1);
    EXPECT_EQ(static_cast<const qnConst*>(d->dflt)->tl.len, 18);
    EXPECT_EQ(std::memcmp(d->owner, "U       ", 8), 0);
}

TEST(QtDml, ViewTextNamesEveryOwner) {
    QtTestEnv env;
    const char* sql = "CREATE VIEW v AS SELECT a FROM t, o.u, \"w x\"";
    ASSERT_EQ(env.build(sql), 0) << env.errorText();
    EXPECT_EQ(env.rewritten(sql), "CREATE VIEW U.v AS SELECT a FROM U.t, o.u, U.\"w x\"");
    EXPECT_EQ(env.qb.ownerQualify, 215);
    env.user = "a b";
    ASSERT_EQ(env.build("CREATE VIEW o.v AS SELECT a FROM t"), 0);
    EXPECT_EQ(env.rewritten("CREATE VIEW o.v AS SELECT a FROM t"), "CREATE VIEW o.v AS SELECT a FROM \"a b\".t");
}

}  // namespace
