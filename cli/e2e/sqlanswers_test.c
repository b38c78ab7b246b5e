/* Answers of SQL through the client library, one table of cases: each
 * statement with the rows it must give (every column read as characters,
 * "a,b;a,b;") or the native error it must fail with, and what a table reads
 * afterwards where a failing statement must leave it alone. Then joins of
 * 2, 12 and 31 tables (the most a statement names) in a chain, a star and
 * shuffled orders, which must be planned and run like small ones. */
#include <stdio.h>
#include <string.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

static HENV env;
static HDBC dbc;

static RETCODE run(HSTMT st, const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

static SDWORD nativeOf(HSTMT st, char* msg, size_t room) {
    UCHAR text[256], state[6];
    SDWORD native = 0;
    SWORD len = 0;
    msg[0] = '\0';
    if (SQLError(env, dbc, st, state, &native, text, sizeof text, &len) != SQL_SUCCESS) return 0;
    snprintf(msg, room, "%s", (const char*)text);
    return native;
}

/* The rows of st's result as one text; the statement is closed. */
static void rowsOf(HSTMT st, char* out, size_t room) {
    char value[128];
    SDWORD len = 0;
    SWORD n = 0, c;
    size_t used = 0;
    out[0] = '\0';
    RETCODE rc = SQL_SUCCESS;
    if (SQLNumResultCols(st, &n) != SQL_SUCCESS) n = 0;
    while (n > 0 && (rc = SQLFetch(st)) == SQL_SUCCESS) {
        for (c = 1; c <= n && used < room; ++c) {
            if (SQLGetData(st, (UWORD)c, SQL_C_CHAR, value, sizeof value, &len) != SQL_SUCCESS) strcpy(value, "?");
            else if (len == SQL_NULL_DATA) strcpy(value, "NULL");
            used += (size_t)snprintf(out + used, room - used, "%s%s", value, c < n ? "," : ";");
        }
    }
    /* A fetch that fails shows as its native error after the rows. */
    if (rc == SQL_ERROR && used < room) {
        char msg[256];
        snprintf(out + used, room - used, "error %ld", (long)nativeOf(st, msg, sizeof msg));
    }
    SQLFreeStmt(st, SQL_CLOSE);
}

struct Case {
    const char* sql;
    const char* rows;   /* the rows it gives; null when it must fail */
    SDWORD native;      /* the native error when it must fail */
};

static void check(HSTMT st, const struct Case* c) {
    char got[4096], msg[256];
    size_t want;
    const RETCODE rc = run(st, c->sql);
    if (c->rows == NULL) {
        const SDWORD native = rc == SQL_ERROR ? nativeOf(st, msg, sizeof msg) : 0;
        SQLFreeStmt(st, SQL_CLOSE);
        if (rc != SQL_ERROR || native != c->native) {
            ++tuFailures;
            fprintf(stderr, "%s: want error %ld, got rc %d native %ld\n", c->sql, (long)c->native, rc, (long)native);
        }
        return;
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        const SDWORD native = nativeOf(st, msg, sizeof msg);
        SQLFreeStmt(st, SQL_CLOSE);
        ++tuFailures;
        fprintf(stderr, "%s: failed with %ld %s\n", c->sql, (long)native, msg);
        return;
    }
    rowsOf(st, got, sizeof got);
    want = strlen(c->rows);
    if (want > 0 && c->rows[want - 1] == '*' ? strncmp(got, c->rows, want - 1) != 0 : strcmp(got, c->rows) != 0) {
        ++tuFailures;
        fprintf(stderr, "%s: want \"%s\", got \"%s\"\n", c->sql, c->rows, got);
    }
}

static const char* const kSetup[] = {
    "CREATE TABLE T1 (A INTEGER, B INTEGER, N VARCHAR(20), V VARCHAR(8), X INTEGER)",
    "CREATE INDEX T1A ON T1 (A)",
    "INSERT INTO T1 VALUES (1, 1, 'SYSADM', 'p', 0)",
    "INSERT INTO T1 VALUES (2, 3, 'other', 'q', 0)",
    "INSERT INTO T1 VALUES (3, 3, 'third', 'r', 0)",
    "CREATE TABLE T2 (A INTEGER, B INTEGER)",
    "CREATE INDEX T2BA ON T2 (B, A)",
    "INSERT INTO T2 VALUES (1, NULL)",
    "INSERT INTO T2 VALUES (2, 5)",
    "INSERT INTO T2 VALUES (3, NULL)",
    "CREATE TABLE T4 (X INTEGER)",
    "INSERT INTO T4 VALUES (1)",
    "CREATE TABLE T3 (K INTEGER, B VARCHAR(4))",
    "INSERT INTO T3 VALUES (1, 'w')",
    "INSERT INTO T3 VALUES (1, 'xy')",
    "INSERT INTO T3 VALUES (2, NULL)",
    "CREATE TABLE DT (K INTEGER, D DATE, T TIME, S TIMESTAMP)",
    "INSERT INTO DT VALUES (0, '2000-01-01', '00:00:00', '2000-01-01 00:00:00')",
    "INSERT INTO DT VALUES (1, '9999-12-31', '23:59:59', '9999-12-31 23:59:59')",
    "CREATE TABLE DT2 (D DATE, T TIME, S TIMESTAMP)",
};

static const struct Case kCases[] = {
    /* A DECIMAL quotient keeps the fraction digits of the division. */
    {"SELECT 7.0 / 2, -7.0 / 2, 1.0 / 4, 10.5 / 2 FROM T1 WHERE A = 1",
     "3.5000000000000000,-3.5000000000000000,0.2500000000000000,5.250000000000000;", 0},
    {"SELECT 7 / 2.0, 100 / 7.0 FROM T1 WHERE A = 1", "3.5000000000000000,14.28571428571428;", 0},
    /* The average of INTEGER values is taken over the sum as a double (a
     * double reads as all the digits the buffer holds: "*" ends a prefix). */
    {"SELECT AVG(K) FROM T3", "1.333333333333333*", 0},
    /* An expression over a column of the same table is no index key. */
    {"SELECT A, B FROM T1 WHERE A = + B", "1,1;3,3;", 0},
    {"SELECT A FROM T1 WHERE A = + A", "1;2;3;", 0},
    {"SELECT A FROM T1 WHERE A = B + 0", "1;3;", 0},
    /* IS NULL on the first key column, IN on the second. */
    {"SELECT A FROM T2 WHERE B IS NULL AND A IN (1, 2)", "1;", 0},
    {"SELECT A FROM T2 WHERE B IS NULL AND A IN (1, 3)", "1;3;", 0},
    /* The session's functions inside predicates the storage engine tests. */
    {"SELECT COUNT(*) FROM T1 WHERE N = RTRIM(USER())", "1;", 0},
    {"SELECT COUNT(*) FROM T1 WHERE LENGTH(CONCAT(DATABASE(), 'x')) > 0", "3;", 0},
    /* MIN and MAX of a VARCHAR give the value, not the column's width. */
    {"SELECT MIN(B), MAX(B) FROM T3", "w,xy;", 0},
    {"SELECT K, MIN(B), MAX(B) FROM T3 GROUP BY K", "1,w,xy;2,NULL,NULL;", 0},
    {"SELECT MAX(B) FROM T3 WHERE K > 5", "NULL;", 0},
    /* DISTINCT of constants. */
    {"SELECT DISTINCT 5 FROM T1", "5;", 0},
    {"SELECT DISTINCT 5, 6 FROM T1", "5,6;", 0},
    {"SELECT DISTINCT 5 FROM T1 GROUP BY A", "5;", 0},
    {"SELECT DISTINCT 5 FROM T1 WHERE A > 9", "", 0},
    {"SELECT DISTINCT 7, 'x' FROM T1, T3 WHERE T1.A = T3.K", "7,x;", 0},
    /* An aggregate of the DISTINCT values of a constant sees one value. */
    {"SELECT COUNT(DISTINCT 76) FROM T1", "1;", 0},
    {"SELECT SUM(DISTINCT 2) FROM T1", "2;", 0},
    {"SELECT COUNT(DISTINCT 76), SUM(DISTINCT 2), COUNT(*) FROM T1", "1,2,3;", 0},
    {"SELECT COUNT(DISTINCT 76), SUM(DISTINCT 2), AVG(DISTINCT 4) FROM T1 WHERE A > 9", "0,NULL,NULL;", 0},
    {"SELECT K, COUNT(DISTINCT 76), SUM(DISTINCT 2) FROM T3 GROUP BY K", "1,1,2;2,1,2;", 0},
    /* Beside one DISTINCT aggregate, COUNT and SUM of a constant still count
     * every row of the group, not its distinct values. */
    {"SELECT K, COUNT(DISTINCT B), SUM(7), COUNT(7) FROM T3 GROUP BY K", "1,2,14,2;2,0,7,1;", 0},
    {"SELECT K, COUNT(DISTINCT K), SUM(7), MAX(7) FROM T3 GROUP BY K", "1,1,14,7;2,1,7,7;", 0},
    {"SELECT K FROM T3 GROUP BY K HAVING COUNT(DISTINCT 76) = 1", "1;2;", 0},
    {"SELECT COUNT(DISTINCT A), COUNT(DISTINCT B), COUNT(DISTINCT 76), SUM(DISTINCT 2) FROM T1", "3,2,1,2;", 0},
    {"SELECT COUNT(DISTINCT A), COUNT(DISTINCT B) FROM T1 HAVING COUNT(DISTINCT 76) = 1", "3,2;", 0},
    /* One column twice in a SET list. */
    {"UPDATE T1 SET X = 3, X = 4", NULL, 6122},
    {"UPDATE T1 SET X = 3, X = 4 WHERE A = 1", NULL, 6122},
    {"UPDATE T4 SET X = 3, X = 4", NULL, 6122},
    {"INSERT INTO T4 (X, X) VALUES (3, 4)", NULL, 6122},
    {"SELECT X FROM T4", "1;", 0},
    {"CREATE INDEX T1X ON T1 (X)", "", 0},
    {"UPDATE T1 SET X = 3, X = 4", NULL, 6122},
    {"UPDATE T1 SET X = 3, X = 4 WHERE X = 0", NULL, 6122},
    {"UPDATE T1 SET A = 3, X = 4, A = 5 WHERE A > 0", NULL, 6122},
    {"UPDATE T1 SET N = 'a', N = 'b'", NULL, 6122},
    {"SELECT SUM(X) FROM T1", "0;", 0},
    /* "am" leaves the hour as written, "pm" adds 12. */
    {"SELECT '12:30:00 am't, '00:30:00 pm't FROM T1 WHERE A = 1", "12:30:00,12:30:00;", 0},
    {"SELECT SECS_BETWEEN('12:00:00 pm', '00:00:00') FROM T1 WHERE A = 1", "86400;", 0},
    /* A date function's result beyond the last day is refused where it is
     * stored, and the row keeps its values. */
    {"UPDATE DT SET D = ADD_DAYS('9999-12-31', 1)", NULL, 5002},
    {"UPDATE DT SET D = ADD_DAYS(D, 1)", NULL, 5002},
    {"UPDATE DT SET D = ADD_MONTHS(D, 1)", NULL, 5002},
    {"UPDATE DT SET D = ADD_YEARS(D, 1) WHERE K = 1", NULL, 5002},
    {"UPDATE DT SET D = MDY(2, 30, 2001)", NULL, 5002},
    {"UPDATE DT SET T = HMS(24, 0, 1)", NULL, 5002},
    {"UPDATE DT SET S = TIMESTAMPADD('SQL_TSI_DAY', 1, S)", NULL, 5002},
    {"UPDATE DT SET K = 2, D = ADD_DAYS(D, 1)", NULL, 5002},
    {"INSERT INTO DT (K, D) SELECT 3, ADD_DAYS('9999-12-31', 1) FROM T4", NULL, 5002},
    {"INSERT INTO DT2 (D) SELECT ADD_DAYS(D, 1) FROM DT", NULL, 5002},
    {"INSERT INTO DT2 (T) SELECT HMS(24, 0, 1) FROM DT", NULL, 5002},
    {"INSERT INTO DT2 (S) SELECT TIMESTAMPADD('SQL_TSI_DAY', 1, S) FROM DT", NULL, 5002},
    {"SELECT K, D, T, S FROM DT ORDER BY K", "0,2000-01-01,00:00:00,2000-01-01 00:00:00*", 0},
    {"SELECT K, D, T FROM DT WHERE K = 1", "1,9999-12-31,23:59:59;", 0},
    {"SELECT S FROM DT WHERE K = 1", "9999-12-31 23:59:59*", 0},
    {"SELECT COUNT(*) FROM DT2", "0;", 0},
    {"UPDATE DT SET D = ADD_DAYS(D, -1), T = HMS(0, 0, 0) WHERE K = 1", "", 0},
    {"INSERT INTO DT2 (D, T, S) SELECT D, T, S FROM DT WHERE K = 1", "", 0},
    {"SELECT D, T FROM DT2", "9999-12-30,00:00:00;", 0},
};

/* Tables J1 .. J31 of ten rows (ID 1 to 10, V = 10 * ID), every third with
 * an index on ID. */
#define NJ 31
static void makeJoinTables(HSTMT st) {
    char text[128];
    int t, r;
    for (t = 1; t <= NJ; ++t) {
        snprintf(text, sizeof text, "CREATE TABLE J%d (ID INTEGER, V INTEGER)", t);
        TU_CHECK(run(st, text) == SQL_SUCCESS);
        if (t % 3 == 0) {
            snprintf(text, sizeof text, "CREATE INDEX J%dID ON J%d (ID)", t, t);
            TU_CHECK(run(st, text) == SQL_SUCCESS);
        }
        for (r = 1; r <= 10; ++r) {
            snprintf(text, sizeof text, "INSERT INTO J%d VALUES (%d, %d)", t, r, 10 * r);
            TU_CHECK(run(st, text) == SQL_SUCCESS);
        }
    }
}

/* A join of n tables taken in the order of perm (table numbers): shape 0 a
 * chain (each table joined to the next of the order), 1 a star (every
 * table joined to the first), 2 a chain over the table numbers whose FROM
 * list and predicates follow perm. It gives the ten rows once each: the
 * count and the sum of the first table's V. */
static void joinOf(HSTMT st, int n, const int* perm, int shape) {
    static char text[8192];
    char got[256];
    size_t used = 0;
    int i;
    used += (size_t)snprintf(text + used, sizeof text - used, "SELECT COUNT(*), SUM(J%d.V) FROM ", perm[0]);
    for (i = 0; i < n; ++i) used += (size_t)snprintf(text + used, sizeof text - used, "%sJ%d", i ? ", " : "", perm[i]);
    used += (size_t)snprintf(text + used, sizeof text - used, " WHERE ");
    if (shape == 2) {
        /* The chain J1 - J2 - ... - Jn, its predicates in the order of perm
         * and each written the other way round. */
        int first = 1;
        for (i = 0; i < n; ++i) {
            if (perm[i] == n) continue;
            used += (size_t)snprintf(text + used, sizeof text - used, "%sJ%d.ID = J%d.ID", first ? "" : " AND ",
                                     perm[i] + 1, perm[i]);
            first = 0;
        }
    }
    for (i = 1; shape != 2 && i < n; ++i) {
        const int a = shape == 0 ? perm[i - 1] : perm[0];
        used += (size_t)snprintf(text + used, sizeof text - used, "%sJ%d.ID = J%d.ID", i > 1 ? " AND " : "", a,
                                 perm[i]);
    }
    TU_CHECK(run(st, text) == SQL_SUCCESS);
    rowsOf(st, got, sizeof got);
    if (strcmp(got, "10,550;") != 0) {
        ++tuFailures;
        fprintf(stderr, "join of %d tables, shape %d: got \"%s\"\n", n, shape, got);
    }
}

static void joins(HSTMT st) {
    int order[NJ], shuffled[NJ];
    unsigned seed = 59;
    int i, n;
    makeJoinTables(st);
    for (i = 0; i < NJ; ++i) order[i] = i + 1;
    for (n = 2; n <= NJ; n = n < 12 ? 12 : NJ) {
        /* Tables 1 .. n shuffled (a fixed linear-congruential sequence). */
        for (i = 0; i < n; ++i) shuffled[i] = i + 1;
        for (i = n - 1; i > 0; --i) {
            int j, tmp;
            seed = seed * 1103515245u + 12345u;
            j = (int)((seed >> 16) % (unsigned)(i + 1));
            tmp = shuffled[i];
            shuffled[i] = shuffled[j];
            shuffled[j] = tmp;
        }
        joinOf(st, n, order, 0);
        joinOf(st, n, order, 1);
        joinOf(st, n, shuffled, 0);
        joinOf(st, n, shuffled, 1);
        joinOf(st, n, shuffled, 2);
        if (n == NJ) break;
    }
    /* A 32nd table reference is more than a statement may name. */
    {
        static char text[8192];
        char msg[256];
        size_t used = (size_t)snprintf(text, sizeof text, "SELECT COUNT(*) FROM J1 X");
        for (i = 1; i <= NJ; ++i) used += (size_t)snprintf(text + used, sizeof text - used, ", J%d", i);
        TU_CHECK(run(st, text) == SQL_ERROR);
        TU_CHECK(nativeOf(st, msg, sizeof msg) == 6118);
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

int main(void) {
    HSTMT st = SQL_NULL_HSTMT;
    size_t i;
    char msg[256];
    if (tuStart("ANSDB", &env, &dbc) != 0) return 1;
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    for (i = 0; i < sizeof kSetup / sizeof kSetup[0]; ++i) {
        if (run(st, kSetup[i]) != SQL_SUCCESS) {
            const SDWORD native = nativeOf(st, msg, sizeof msg);
            ++tuFailures;
            fprintf(stderr, "%s: failed with %ld %s\n", kSetup[i], (long)native, msg);
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
    for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) check(st, &kCases[i]);
    joins(st);
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
