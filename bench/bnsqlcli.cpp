// The SQL workloads through the client library in-process: statements
// prepared once with their parameters and columns bound, the bound values
// changed before each execution. Calls the library does not offer yet are
// looked up at run time; a workload that needs one is skipped.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench/bnsql.h"
#include "bench/bnsync.h"
#include "cli/include/qvapi.h"

namespace {

// Each database of the process gets a name of its own: a database stays
// started in the process after its last connection ends.
int g_databases = 0;

using ExecuteFn = RETCODE (*)(HSTMT);
using ParamDataFn = RETCODE (*)(HSTMT, PTR*);
using PutDataFn = RETCODE (*)(HSTMT, PTR, SDWORD);
using GetDataFn = RETCODE (*)(HSTMT, UWORD, SWORD, PTR, SDWORD, SDWORD*);

// Looks the name up among the symbols already loaded into the process, so the program still links
// and starts when the library lacks the call. A null result means the call is not offered, and the
// workloads test for it before they use the pointer.
template <class F>
F entry(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

// Runs the workloads over one environment, one connection and one statement handle that all of
// them share. A workload prepares its text on st_, binds addresses, changes the bound values,
// executes, fetches, closes the cursor and commits. create comes first, insert must have filled T
// before T is read, and loadExtra must precede joinSmall, orderByBig and likeScan. The text and
// value checks on T compare with the original rows, so they hold only while F is unchanged.
class CliSql : public SqlSystem {
public:
    // The pointers are looked up once here. A null execute_ turns the workloads that need
    // parameters into SqlSkip through needExecute, while queries without parameters fall back to
    // direct execution.
    explicit CliSql(const SqlSizes& z) : z_(z) {
        execute_ = entry<ExecuteFn>("SQLExecute");
        paramData_ = entry<ParamDataFn>("SQLParamData");
        putData_ = entry<PutDataFn>("SQLPutData");
        getData_ = entry<GetDataFn>("SQLGetData");
    }
    // Destruction goes through close, which does nothing for handles already released.
    ~CliSql() override { close(); }

    void create(const std::string& dir, const SqlData& data) override {
        // The counter is raised before use, so the first database is BSQL1 and the next BSQL2,
        // also across several CliSql objects.
        std::snprintf(dsn_, sizeof dsn_, "BSQL%d", ++g_databases);
        // Counts the directory, a slash, the name and four more characters. With BSQL1 a directory
        // of 69 characters gives 69 + 1 + 5 + 4 = 79 and passes; one of 70 gives 80 and is
        // refused.
        if (dir.size() + 1 + std::strlen(dsn_) + 4 >= 80)
            throw BenchError("client: the directory name is too long for the engine's 79-character paths: " + dir);
        // Comes before the baseline below and before the first call into the library, so that
        // syncs made while the database is created fall into the tally.
        bnSyncInstall();
        ::setenv("QV_WINDIR", dir.c_str(), 1);
        // The section for dsn_ must be on disk in the directory named by QV_WINDIR before
        // SQLConnect asks for that name.
        writeConfig(dir);
        // The counts so far become the zero point; syncs later subtracts them, so earlier
        // databases of the process do not show up in this one's figures.
        base_ = bnSyncCounts();
        commitBase_ = commits_;
        check(SQLAllocEnv(&env_), "SQLAllocEnv");
        check(SQLAllocConnect(env_, &dbc_), "SQLAllocConnect");
        // The first connect creates the database.
        check(SQLSetConnectOption(dbc_, 1402, 2), "create option");
        check(SQLConnect(dbc_, (UCHAR*)dsn_, SQL_NTS, (UCHAR*)"SYSADM", SQL_NTS, (UCHAR*)"", SQL_NTS), "SQLConnect");
        // Set only after the connect succeeded, so close does not disconnect a connection that was
        // never made.
        connected_ = true;
        // With autocommit off a transaction ends where commit is called, which keeps commits_
        // equal to the commits really asked for.
        check(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), "autocommit off");
        check(SQLAllocStmt(dbc_, &st_), "SQLAllocStmt");
        direct("CREATE TABLE T (K INTEGER NOT NULL, S CHAR(40), F FLOAT, G INTEGER)");
        direct("CREATE UNIQUE INDEX TK ON T (K)");
        direct("CREATE TABLE J (J INTEGER NOT NULL, K INTEGER NOT NULL)");
        direct("CREATE TABLE B (ID INTEGER NOT NULL, V LONG VARBINARY)");
        commit();
        // Kept so that join can check each pair: the J column is the position in this vector and K
        // the key stored there.
        joinKeys_ = data.joinKeys;
        // Both branches store the same rows. The first changes two bound variables between
        // executions; the second writes the numbers into the statement text and needs no
        // SQLExecute.
        if (execute_ != nullptr) {
            prepare("INSERT INTO J (J, K) VALUES (?, ?)");
            // These locals are bound by address and read at each execution, so they must live
            // until the loop ends. The next prepare drops the bindings before the dead addresses
            // could be used.
            SDWORD jj = 0, k = 0;
            bindInt(1, &jj);
            bindInt(2, &k);
            for (std::size_t i = 0; i < data.joinKeys.size(); ++i) {
                jj = static_cast<SDWORD>(i);
                k = data.joinKeys[i];
                run("insert into J");
            }
        } else {
            char text[96];
            for (std::size_t i = 0; i < data.joinKeys.size(); ++i) {
                std::snprintf(text, sizeof text, "INSERT INTO J VALUES (%d, %d)", static_cast<int>(i), data.joinKeys[i]);
                direct(text);
            }
        }
        commit();
    }

    // Releases in the reverse order of allocation: statement, connection, environment. Each handle
    // is cleared after its release, so a second call is harmless, and a create that stopped
    // halfway is cleaned up as far as it got. Return codes are ignored because the destructor must
    // not throw.
    void close() override {
        if (st_ != SQL_NULL_HSTMT) SQLFreeStmt(st_, SQL_DROP);
        st_ = SQL_NULL_HSTMT;
        if (connected_) SQLDisconnect(dbc_);
        connected_ = false;
        if (dbc_ != nullptr) SQLFreeConnect(dbc_);
        dbc_ = nullptr;
        if (env_ != nullptr) SQLFreeEnv(env_);
        env_ = nullptr;
    }

    void analyze() override {
        // The list names U, V, L and M as well, which loadExtra creates, so that call belongs
        // before this one.
        direct("UPDATE STATISTICS T, J, U, V, L, M");
        commit();
    }

    // Loads T and commits after each txSize rows, which must not be zero. With 2500 rows and a
    // txSize of 1000 the commits fall after rows 1000, 2000 and 2500.
    long insert(const std::vector<BenchRow>& rows, int txSize) override {
        long n = 0;
        if (execute_ == nullptr) {
            // T still gets its rows, for the workloads that need no
            // parameters; the line shows the insert as skipped.
            char text[160];
            for (const BenchRow& r : rows) {
                // The 17 significant digits of %.17g bring a double back unchanged from its text
                // form. That matters because bnCheckRow compares F for exact equality.
                std::snprintf(text, sizeof text, "INSERT INTO T VALUES (%d, '%.40s', %.17g, %d)", r.key, r.text, r.f,
                              r.key % z_.groups);
                direct(text);
            }
            // Here all rows go into one transaction whatever txSize says, since this path is not
            // measured.
            commit();
            throw SqlSkip("SQLExecute");
        }
        prepare("INSERT INTO T (K, S, F, G) VALUES (?, ?, ?, ?)");
        // sLen is passed by address as the length of the text, so the library need not look for a
        // terminator. It stays the same for all rows.
        SDWORD k = 0, g = 0, sLen = BN_TEXT_LEN;
        char s[BN_TEXT_LEN + 1] = {};
        double f = 0;
        bindInt(1, &k);
        check(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, BN_TEXT_LEN, 0, s, sizeof s, &sLen),
              "bind parameter 2");
        check(SQLBindParameter(st_, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &f, 0, nullptr),
              "bind parameter 3");
        bindInt(4, &g);
        for (const BenchRow& r : rows) {
            k = r.key;
            // Copies exactly BN_TEXT_LEN bytes; the last byte of s keeps the zero from its
            // initialisation.
            std::memcpy(s, r.text, BN_TEXT_LEN);
            f = r.f;
            // The group follows from the key, for example key 23 with 10 groups gives 3. bnGroups
            // uses the same formula to work out the expected answer, so the two must change
            // together.
            g = r.key % z_.groups;
            run("insert");
            if (++n % txSize == 0) commit();
        }
        // Commits the incomplete last batch. When the row count is a multiple of txSize the loop
        // has already committed, and an extra commit would distort the count.
        if (n % txSize != 0) commit();
        return n;
    }

    // Executes one prepared query per key and expects exactly one row for each. All look-ups share
    // one transaction and the result is the number of keys found.
    long lookup(const std::vector<std::int32_t>& keys) override {
        needExecute();
        prepare("SELECT K, S, F FROM T WHERE K = ?");
        SDWORD param = 0;
        bindInt(1, &param);
        bindT();
        long found = 0;
        for (std::int32_t key : keys) {
            // The parameter is bound by address, so storing the key is all that is needed before
            // the next execution.
            param = key;
            run("look-up");
            int got = 0;
            // Fetches to the end rather than stopping at the first row, so that a duplicate key is
            // noticed as well as a missing one.
            while (fetch("look-up")) {
                if (k_ != key) throw BenchError("client: a look-up gave another key");
                checkT();
                ++got;
            }
            // The statement cannot be executed again while its cursor is open.
            closeCursor();
            if (got != 1) throw BenchError("client: key " + std::to_string(key) + " gave " + std::to_string(got) + " rows");
            ++found;
        }
        commit();
        return found;
    }

    // Runs the same range query several times and returns a hash over the keys of all passes. The
    // mixes are added up, so the order in which rows arrive does not change the result, but the
    // number of passes does.
    long scan(double below, int times) override {
        needExecute();
        prepare("SELECT K, S, F FROM T WHERE F < ?");
        double bound = below;
        check(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &bound, 0, nullptr),
              "bind parameter 1");
        bindT();
        std::uint64_t h = 0;
        for (int t = 0; t < times; ++t) {
            run("scan");
            while (fetch("scan")) {
                checkT();
                // Written as a negated comparison so that a NaN in F is rejected too.
                if (!(f_ < below)) throw BenchError("client: a scanned row is outside the predicate");
                h += bnMix(0, static_cast<std::uint64_t>(k_));
            }
            closeCursor();
        }
        commit();
        return bnFold(h);
    }

    // Checks the order row by row and chains the hash, each mix taking the previous one as its
    // start, so the result depends on the sequence as well as on the set of keys.
    long orderBy() override {
        openQuery("SELECT K, F FROM T ORDER BY F, K");
        check(SQLBindCol(st_, 1, SQL_C_LONG, &k_, sizeof k_, &kLen_), "bind column 1");
        check(SQLBindCol(st_, 2, SQL_C_DOUBLE, &f_, sizeof f_, &fLen_), "bind column 2");
        std::uint64_t h = 0;
        long n = 0;
        // The start values let a first row with F above -1 pass, or one with F equal to -1 and a
        // key of 0 or more.
        double lastF = -1;
        std::int32_t lastK = -1;
        while (fetch("order by")) {
            // The text is not selected, so a null pointer tells bnCheckRow to leave it out. F must
            // still be the original value.
            bnCheckRow("client", k_, nullptr, 0, f_);
            // Ties on F must have strictly rising keys: (2.5, 7) followed by (2.5, 9) passes,
            // while a repeated (2.5, 9) fails, which catches a row delivered twice.
            if (f_ < lastF || (f_ == lastF && k_ <= lastK)) throw BenchError("client: ORDER BY delivered rows out of order");
            lastF = f_;
            lastK = k_;
            h = bnMix(h, static_cast<std::uint64_t>(k_));
            ++n;
        }
        closeCursor();
        commit();
        // The order check cannot see missing rows, so the count is compared as well.
        if (n != z_.rows) throw BenchError("client: ORDER BY delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    // Joins J to T, where K is unique, so each row of J must appear once. The pairs may come in
    // any order, hence the added hash.
    long join() override {
        openQuery("SELECT J.J, T.K, T.S FROM J, T WHERE J.K = T.K");
        SDWORD jj = 0, jLen = 0;
        check(SQLBindCol(st_, 1, SQL_C_LONG, &jj, sizeof jj, &jLen), "bind column 1");
        check(SQLBindCol(st_, 2, SQL_C_LONG, &k_, sizeof k_, &kLen_), "bind column 2");
        check(SQLBindCol(st_, 3, SQL_C_CHAR, s_, sizeof s_, &sLen_), "bind column 3");
        std::uint64_t h = 0;
        long n = 0;
        while (fetch("join")) {
            // The range is tested before the index is used. If joinKeys_[3] is 42, the row with J
            // = 3 must carry K = 42.
            if (jj < 0 || static_cast<std::size_t>(jj) >= joinKeys_.size() || joinKeys_[static_cast<std::size_t>(jj)] != k_)
                throw BenchError("client: the join paired the wrong rows");
            const BenchRow* want = bnOriginalRow(k_);
            if (want == nullptr || sLen_ != BN_TEXT_LEN || std::memcmp(s_, want->text, BN_TEXT_LEN) != 0)
                throw BenchError("client: a joined row came back wrong");
            h += bnMix(static_cast<std::uint64_t>(jj), static_cast<std::uint64_t>(k_));
            ++n;
        }
        closeCursor();
        commit();
        if (n != static_cast<long>(joinKeys_.size())) throw BenchError("client: the join delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    // Compares each group with the answer computed by bnGroups, which assumes that T holds the
    // keys 0 to rows - 1 once each.
    long groupBy() override {
        openQuery("SELECT G, COUNT(*), SUM(K) FROM T GROUP BY G");
        SDWORD g = 0, gLen = 0, cLen = 0, sLen = 0;
        // The count and the sum are fetched as doubles and cast to long below; whole numbers up to
        // 2 to the power 53 survive this exactly.
        double c = 0, sum = 0;
        check(SQLBindCol(st_, 1, SQL_C_LONG, &g, sizeof g, &gLen), "bind column 1");
        check(SQLBindCol(st_, 2, SQL_C_DOUBLE, &c, sizeof c, &cLen), "bind column 2");
        check(SQLBindCol(st_, 3, SQL_C_DOUBLE, &sum, sizeof sum, &sLen), "bind column 3");
        const GroupAnswer want = bnGroups(z_.rows, z_.groups);
        std::uint64_t h = 0;
        long n = 0;
        while (fetch("group by")) {
            const long cc = static_cast<long>(c), ss = static_cast<long>(sum);
            // g is checked against the range first because it then indexes both vectors.
            if (g < 0 || g >= z_.groups || cc != want.count[static_cast<std::size_t>(g)] ||
                ss != want.sum[static_cast<std::size_t>(g)])
                throw BenchError("client: group " + std::to_string(g) + " came back wrong");
            // The inner mix ties the count to its group and the outer one adds the sum; adding up
            // the results makes the order of the groups irrelevant.
            h += bnMix(bnMix(static_cast<std::uint64_t>(g), static_cast<std::uint64_t>(cc)), static_cast<std::uint64_t>(ss));
            ++n;
        }
        closeCursor();
        commit();
        if (n != z_.groups) throw BenchError("client: GROUP BY delivered " + std::to_string(n) + " groups");
        return bnFold(h);
    }

    // Inserts n long values piece by piece with data-at-execution parameters, then reads them back
    // with SQLGetData and compares them with freshly generated ones. It needs three optional calls
    // besides SQLExecute and is skipped if one is absent.
    long longData(int n, int bytes) override {
        needExecute();
        if (paramData_ == nullptr || putData_ == nullptr) throw SqlSkip("SQLPutData");
        if (getData_ == nullptr) throw SqlSkip("SQLGetData");
        prepare("INSERT INTO B (ID, V) VALUES (?, ?)");
        // The length SQL_DATA_AT_EXEC makes SQLExecute stop with SQL_NEED_DATA and wait for the
        // value instead of reading it from the bound address.
        SDWORD id = 0, atExec = SQL_DATA_AT_EXEC;
        bindInt(1, &id);
        // Its address stands in for the value. SQLParamData hands such an address back to tell
        // parameters apart, which is not needed here with a single one.
        static char token = 0;
        check(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, static_cast<UDWORD>(bytes), 0, &token,
                               0, &atExec),
              "bind parameter 2");
        std::vector<unsigned char> v;
        constexpr int kPiece = 32768;
        for (int i = 0; i < n; ++i) {
            id = i;
            bnLongValue(i, bytes, &v);
            // Calls execute_ directly because run would take the expected SQL_NEED_DATA for a
            // failure. As in run, a failure on the first row skips the workload and a later one is
            // an error.
            RETCODE rc = execute_(st_);
            if (rc != SQL_NEED_DATA) {
                if (i == 0) throw SqlSkip("long values: " + error("SQLExecute"));
                throw BenchError("client: " + error("long value insert"));
            }
            PTR which = nullptr;
            // Selects the waiting parameter; SQLPutData is allowed only after this call.
            rc = paramData_(st_, &which);
            if (rc != SQL_NEED_DATA) throw BenchError("client: " + error("SQLParamData"));
            for (int at = 0; at < bytes; at += kPiece) {
                // The last piece is cut to what is left: 100000 bytes go as three pieces of 32768
                // and one of 1696.
                const int len = std::min(kPiece, bytes - at);
                if (!ok(putData_(st_, v.data() + at, len))) throw BenchError("client: " + error("SQLPutData"));
            }
            // With no further parameter waiting, this second call completes the insert, so its
            // result is that of the whole statement.
            rc = paramData_(st_, &which);
            if (!ok(rc)) throw BenchError("client: " + error("SQLParamData at the end"));
        }
        commit();
        // Preparing the query drops the parameter bindings, after which id can serve as the target
        // of a column.
        openQuery("SELECT ID, V FROM B");
        SDWORD idLen = 0;
        // Column 2 is left unbound, since its value is fetched in pieces by SQLGetData.
        check(SQLBindCol(st_, 1, SQL_C_LONG, &id, sizeof id, &idLen), "bind column 1");
        // The spare byte gives the last read more room than a value of the expected length needs:
        // for 1000 bytes the room is 1001.
        std::vector<unsigned char> got(static_cast<std::size_t>(bytes) + 1);
        long rows = 0;
        while (fetch("read long values")) {
            bnLongValue(id, bytes, &v);
            int have = 0;
            for (;;) {
                SDWORD len = 0;
                const int room = std::min<int>(kPiece, static_cast<int>(got.size()) - have);
                RETCODE rc = getData_(st_, 2, SQL_C_BINARY, got.data() + have, room, &len);
                if (rc == SQL_NO_DATA_FOUND) break;
                if (!ok(rc)) throw BenchError("client: " + error("SQLGetData"));
                // SQL_SUCCESS_WITH_INFO means the value was cut and the whole room was filled, and
                // len then does not give the size of the piece. For 100000 bytes three such reads
                // add 32768 each and the last adds its len of 1696.
                have += rc == SQL_SUCCESS_WITH_INFO ? room : len;
                if (rc == SQL_SUCCESS) break;
            }
            // The length is compared before the bytes, so memcmp does not run on a value that came
            // back short.
            if (id < 0 || id >= n || have != bytes || std::memcmp(got.data(), v.data(), static_cast<std::size_t>(bytes)) != 0)
                throw BenchError("client: long value " + std::to_string(id) + " came back wrong");
            ++rows;
        }
        closeCursor();
        commit();
        if (rows != n) throw BenchError("client: " + std::to_string(rows) + " long values came back");
        return rows;
    }

    // Sets F for the half-open key range from lo up to but not including hi and returns the row
    // count the library reports.
    long updateRange(std::int32_t lo, std::int32_t hi, double f) override {
        needExecute();
        prepare("UPDATE T SET F = ? WHERE K >= ? AND K < ?");
        double value = f;
        SDWORD a = lo, b = hi;
        check(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &value, 0, nullptr), "bind parameter 1");
        bindInt(2, &a);
        bindInt(3, &b);
        return changeAndCommit("update");
    }

    // Deletes the keys from lo to hi - 1: with 10 and 20 these are 10 to 19. Returns the reported
    // row count.
    long deleteRange(std::int32_t lo, std::int32_t hi) override {
        needExecute();
        prepare("DELETE FROM T WHERE K >= ? AND K < ?");
        SDWORD a = lo, b = hi;
        bindInt(1, &a);
        bindInt(2, &b);
        return changeAndCommit("delete");
    }

    // Creates and fills the four extra tables. One set of local variables is bound anew for each
    // table; the function passed to load writes row i into them just before the execution.
    void loadExtra(const SqlData& data) override {
        needExecute();
        direct("CREATE TABLE U (K INTEGER NOT NULL, S CHAR(40))");
        direct("CREATE UNIQUE INDEX UK ON U (K)");
        direct("CREATE TABLE V (J INTEGER NOT NULL, K INTEGER NOT NULL)");
        direct("CREATE TABLE L (K INTEGER NOT NULL, S CHAR(100))");
        direct("CREATE TABLE M (K INTEGER NOT NULL, F FLOAT)");
        direct("CREATE UNIQUE INDEX MK ON M (K)");
        commit();
        SDWORD a = 0, b = 0, sLen = 0;
        char text[BN_LIKE_LEN + 1] = {};
        double f = 0;
        // Each statement is prepared and bound before its load.
        auto load = [&](const char* sql, int rows, const std::function<void(int)>& set) {
            // The text sql is used only in error messages here; what runs is the statement
            // prepared last. The commit after the loop also happens when the row count is a
            // multiple of 10000, so 20000 rows make three commits.
            for (int i = 0; i < rows; ++i) {
                set(i);
                run(sql);
                if ((i + 1) % 10000 == 0) commit();
            }
            commit();
        };
        BenchRow r;
        sLen = BN_TEXT_LEN;
        prepare("INSERT INTO U (K, S) VALUES (?, ?)");
        bindInt(1, &a);
        check(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, BN_TEXT_LEN, 0, text, sizeof text, &sLen),
              "bind parameter 2");
        load("INSERT INTO U (K, S) VALUES (?, ?)", z_.smallRows, [&](int i) {
            // joinSmall rebuilds the expected row with the same arguments, so the two calls must
            // stay alike.
            bnFillRow(i, false, &r);
            a = i;
            std::memcpy(text, r.text, BN_TEXT_LEN);
        });
        prepare("INSERT INTO V (J, K) VALUES (?, ?)");
        bindInt(1, &a);
        bindInt(2, &b);
        load("INSERT INTO V (J, K) VALUES (?, ?)", z_.smallRows, [&](int i) {
            a = i;
            // The row number is the position in smallKeys, which bnMakeSqlData sizes to smallRows.
            b = data.smallKeys[static_cast<std::size_t>(i)];
        });
        // The length variable is shared by address with the load of U, so it may change only after
        // that load has finished.
        sLen = BN_LIKE_LEN;
        prepare("INSERT INTO L (K, S) VALUES (?, ?)");
        bindInt(1, &a);
        check(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, BN_LIKE_LEN, 0, text, sizeof text, &sLen),
              "bind parameter 2");
        load("INSERT INTO L (K, S) VALUES (?, ?)", z_.likeRows, [&](int i) {
            a = i;
            bnLikeText(i, text);
        });
        prepare("INSERT INTO M (K, F) VALUES (?, ?)");
        bindInt(1, &a);
        check(SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &f, 0, nullptr), "bind parameter 2");
        load("INSERT INTO M (K, F) VALUES (?, ?)", z_.bigRows, [&](int i) {
            // Keys arrive in shuffled order and F is computed from the key, so orderByBig can
            // verify a row without a stored copy.
            a = data.bigKeys[static_cast<std::size_t>(i)];
            f = bnBigValue(a);
        });
        // Kept as the expected answers for joinSmall and likeScan.
        smallKeys_ = data.smallKeys;
        likeMatches_ = data.likeMatches;
    }

    void settle() override {
        direct("CHECKPOINT");
        commit();
    }

    // Works as join does on J and T, but rebuilds the expected text with bnFillRow, the generator
    // loadExtra used for U.
    long joinSmall() override {
        openQuery("SELECT V.J, U.K, U.S FROM V, U WHERE V.K = U.K");
        SDWORD jj = 0, jLen = 0;
        check(SQLBindCol(st_, 1, SQL_C_LONG, &jj, sizeof jj, &jLen), "bind column 1");
        check(SQLBindCol(st_, 2, SQL_C_LONG, &k_, sizeof k_, &kLen_), "bind column 2");
        check(SQLBindCol(st_, 3, SQL_C_CHAR, s_, sizeof s_, &sLen_), "bind column 3");
        std::uint64_t h = 0;
        long n = 0;
        BenchRow want;
        while (fetch("join of U")) {
            if (jj < 0 || static_cast<std::size_t>(jj) >= smallKeys_.size() || smallKeys_[static_cast<std::size_t>(jj)] != k_)
                throw BenchError("client: the join of U paired the wrong rows");
            bnFillRow(k_, false, &want);
            if (sLen_ != BN_TEXT_LEN || std::memcmp(s_, want.text, BN_TEXT_LEN) != 0)
                throw BenchError("client: a joined row of U came back wrong");
            h += bnMix(static_cast<std::uint64_t>(jj), static_cast<std::uint64_t>(k_));
            ++n;
        }
        closeCursor();
        commit();
        if (n != static_cast<long>(smallKeys_.size())) throw BenchError("client: the join of U delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    long orderByBig() override {
        openQuery("SELECT K, F FROM M ORDER BY F, K");
        check(SQLBindCol(st_, 1, SQL_C_LONG, &k_, sizeof k_, &kLen_), "bind column 1");
        check(SQLBindCol(st_, 2, SQL_C_DOUBLE, &f_, sizeof f_, &fLen_), "bind column 2");
        std::uint64_t h = 0;
        long n = 0;
        double lastF = -1;
        std::int32_t lastK = -1;
        while (fetch("order by of M")) {
            // F is recomputed from the key and compared exactly; the range test keeps out keys
            // that were never loaded.
            if (k_ < 0 || k_ >= z_.bigRows || f_ != bnBigValue(k_)) throw BenchError("client: a sorted row of M came back wrong");
            if (f_ < lastF || (f_ == lastF && k_ <= lastK)) throw BenchError("client: ORDER BY of M delivered rows out of order");
            lastF = f_;
            lastK = k_;
            h = bnMix(h, static_cast<std::uint64_t>(k_));
            ++n;
        }
        closeCursor();
        commit();
        if (n != z_.bigRows) throw BenchError("client: ORDER BY of M delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    long likeScan() override {
        openQuery("SELECT K FROM L WHERE S LIKE '%abc%'");
        check(SQLBindCol(st_, 1, SQL_C_LONG, &k_, sizeof k_, &kLen_), "bind column 1");
        std::uint64_t h = 0;
        long n = 0;
        char text[BN_LIKE_LEN];
        while (fetch("LIKE scan")) {
            // Rebuilds the text from the key. It has no terminator, so the search below uses
            // memmem with an explicit length.
            bnLikeText(k_, text);
            if (k_ < 0 || k_ >= z_.likeRows || ::memmem(text, sizeof text, "abc", 3) == nullptr)
                throw BenchError("client: LIKE delivered a row that does not match");
            h += bnMix(0, static_cast<std::uint64_t>(k_));
            ++n;
        }
        closeCursor();
        commit();
        // The test inside the loop catches wrong rows; comparing with the count taken when the
        // data was made catches matches that were left out.
        if (n != likeMatches_) throw BenchError("client: LIKE delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    // Counts from the start of create, so the two commits made there are included.
    long commits() const override { return commits_ - commitBase_; }
    SyncTally syncs() const override {
        const SyncTally now = bnSyncCounts();
        return SyncTally{now.journal - base_.journal, now.other - base_.other};
    }

private:
    // SQL_NO_DATA_FOUND and SQL_NEED_DATA do not count as success, so callers that expect them
    // must test for them first.
    static bool ok(RETCODE rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

    void writeConfig(const std::string& dir) {
        // The floor of 1000 rows keeps the sizes below from shrinking further for tiny runs.
        const int rows = std::max(z_.rows, 1000);
        // Each value gets its full 4096-byte pages plus two: ten values of 100000 bytes give 10 *
        // (24 + 2) = 260.
        const long longPages = static_cast<long>(z_.longValues) * (z_.longBytes / 4096 + 2);
        // U and V, L, M with its index, for the workloads of loadExtra.
        const long extraPages = z_.smallRows / 20 + z_.likeRows / 25 + z_.bigRows / 40;
        const long dataPages = 2000 + rows / 6 + longPages + extraPages;
        // Grows with the rows of T: 60000 rows give 2500 + 20000 = 22500.
        const long jnUnits = 2500 + rows / 3;
        const std::string text = std::string("[") + dsn_ + "]\nDB_DBDIR = " + dir + "\nDB_DBFSZ = " +
                                 std::to_string(dataPages) + "\nDB_JNLSZ = " + std::to_string(jnUnits) +
                                 "\nDB_NBUFS = " + std::to_string(z_.cachePages) + "\nDB_NJNLB = " +
                                 std::to_string(z_.ringUnits) + "\nDB_NTRAN = 4\n";
        const std::string path = dir + "/qvconfig.ini";
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) throw BenchError("client: cannot write " + path);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    // The last error of the statement (or connection) as text.
    std::string error(const char* what) {
        UCHAR state[6] = "";
        SDWORD native = 0;
        UCHAR msg[300] = "";
        SWORD len = 0;
        // Passes all three handles; during create st_ may still be null, and the error is then
        // that of the connection.
        SQLError(env_, dbc_, st_, state, &native, msg, sizeof msg, &len);
        char b[420];
        // snprintf cuts a message that is too long for b and still terminates it.
        std::snprintf(b, sizeof b, "%s failed: %s %d %s", what, reinterpret_cast<char*>(state), static_cast<int>(native),
                      reinterpret_cast<char*>(msg));
        return b;
    }
    void check(RETCODE rc, const char* what) {
        if (!ok(rc)) throw BenchError("client: " + error(what));
    }
    void needExecute() const {
        if (execute_ == nullptr) throw SqlSkip("SQLExecute");
    }
    // A fresh statement for text, prepared. A statement the system cannot
    // prepare yet makes the workload skipped.
    void prepare(const char* text) {
        // These calls keep the handle but close the cursor and drop the column and parameter
        // bindings. Without them the next fetch or execution would use addresses of locals from a
        // workload that has returned.
        SQLFreeStmt(st_, SQL_CLOSE);
        SQLFreeStmt(st_, SQL_UNBIND);
        SQLFreeStmt(st_, SQL_RESET_PARAMS);
        first_ = true;
        if (!ok(SQLPrepare(st_, (UCHAR*)text, SQL_NTS))) throw SqlSkip(error(text));
        text_ = text;
    }
    // Executes the prepared statement; the first execution that fails makes
    // the workload skipped, a later one is an error.
    void run(const char* what) {
        // Needs a non-null execute_, which callers ensure through needExecute or their own test.
        if (ok(execute_(st_))) {
            first_ = false;
            return;
        }
        if (first_) throw SqlSkip(error(text_.c_str()));
        throw BenchError("client: " + error(what));
    }
    // A query without parameters: prepared and executed (once) where the
    // library can, else executed directly.
    void openQuery(const char* text) {
        // The caller binds its columns after this returns, which is allowed because binding takes
        // effect at the next fetch.
        if (execute_ != nullptr) {
            prepare(text);
            run(text);
            return;
        }
        SQLFreeStmt(st_, SQL_CLOSE);
        SQLFreeStmt(st_, SQL_UNBIND);
        SQLFreeStmt(st_, SQL_RESET_PARAMS);
        if (!ok(SQLExecDirect(st_, (UCHAR*)text, SQL_NTS))) throw SqlSkip(error(text));
    }
    // For statements that must work: a failure is a BenchError and not a skip. Only the cursor is
    // closed, so existing bindings stay.
    void direct(const char* text) {
        SQLFreeStmt(st_, SQL_CLOSE);
        if (!ok(SQLExecDirect(st_, (UCHAR*)text, SQL_NTS))) throw BenchError("client: " + error(text));
    }
    // Separates the normal end of the rows, which returns false, from a failure, which throws.
    bool fetch(const char* what) {
        const RETCODE rc = SQLFetch(st_);
        if (rc == SQL_NO_DATA_FOUND) return false;
        if (!ok(rc)) throw BenchError("client: " + error(what));
        return true;
    }
    void closeCursor() { check(SQLFreeStmt(st_, SQL_CLOSE), "SQLFreeStmt close"); }
    void commit() {
        check(SQLTransact(env_, dbc_, SQL_COMMIT), "commit");
        // Reached only when SQLTransact succeeded, so failed commits are not counted.
        ++commits_;
    }
    // Binds the address and not the value: v must stay valid until the next prepare. The null
    // length pointer means the value is never NULL.
    void bindInt(UWORD i, SDWORD* v) {
        check(SQLBindParameter(st_, i, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, v, 0, nullptr), "bind parameter");
    }
    // Columns K, S, F into k_, s_, f_.
    void bindT() {
        // The targets are members, so each fetch refreshes them for checkT and the caller's own
        // tests.
        check(SQLBindCol(st_, 1, SQL_C_LONG, &k_, sizeof k_, &kLen_), "bind column 1");
        check(SQLBindCol(st_, 2, SQL_C_CHAR, s_, sizeof s_, &sLen_), "bind column 2");
        check(SQLBindCol(st_, 3, SQL_C_DOUBLE, &f_, sizeof f_, &fLen_), "bind column 3");
    }
    void checkT() const { bnCheckRow("client", k_, s_, sLen_, f_); }
    long changeAndCommit(const char* what) {
        run(what);
        // The row count belongs to the statement just executed, so it is read before the commit.
        SDWORD n = -1;
        check(SQLRowCount(st_, &n), "SQLRowCount");
        commit();
        return n;
    }

    SqlSizes z_;
    // Holds the four letters, up to ten digits and the terminator.
    char dsn_[16] = {};
    ExecuteFn execute_ = nullptr;
    ParamDataFn paramData_ = nullptr;
    PutDataFn putData_ = nullptr;
    GetDataFn getData_ = nullptr;
    HENV env_ = nullptr;
    HDBC dbc_ = nullptr;
    HSTMT st_ = SQL_NULL_HSTMT;
    bool connected_ = false;
    // True from prepare until the first successful execution; run uses it to tell a statement that
    // is not supported from one that broke later.
    bool first_ = true;
    std::string text_;
    // Targets of the bound columns, valid after a successful fetch; the Len fields receive the
    // lengths.
    SDWORD k_ = 0, kLen_ = 0, sLen_ = 0, fLen_ = 0;
    char s_[BN_TEXT_LEN + 1] = {};
    double f_ = 0;
    std::vector<std::int32_t> joinKeys_, smallKeys_;
    long likeMatches_ = 0;
    long commits_ = 0, commitBase_ = 0;
    SyncTally base_;
};

}  // namespace

// Opens nothing yet; the database comes into being in create.
std::unique_ptr<SqlSystem> bnMakeSqlClient(const SqlSizes& z) { return std::make_unique<CliSql>(z); }
