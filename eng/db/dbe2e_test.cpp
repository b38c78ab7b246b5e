// The whole engine through its one entry, as the SQL engine drives it: no
// module is installed by hand, so a module the entry does not join up, or
// joins in the wrong order, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbcreate.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "testutil/tutempdir.h"
#include "ut/src/utpdtext.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Runs the engine as a client would, with one request block that the fixture fills, sends through
// db_call1 and reads back. A test starts the database, creates a table and keeps its OID and
// version in the fixture. The helpers copy these into later requests, and the tests commit or
// abort to see what stays. Results lie in the same block as arguments, so they must be read before
// the next request overwrites them. One test also restarts the database, and the other two follow
// blobs and file objects through abort, commit, truncate and drop.
constexpr int kRows = 10000;
constexpr int kTableScan = 21;
constexpr int kIndexScan = 22;
constexpr int kAscending = 6;
constexpr int kCreateTable = 24;
constexpr int kCreateIndex = 29;
constexpr int kFetch = 41;
constexpr int kUnique = 9;
constexpr int kTruncateTable = 23;
constexpr int kDropTable = 25;
// Or-ed into iWord2 of the create request, this lets the blob column hold file objects;
// makeBlobTable depends on it.
constexpr int kFoColumns = 0x20;

// Describes only the latest request, since dbExec empties the message and error place before it
// dispatches the next one. clearArgs leaves these fields alone, so the text is still there after a
// helper has tidied up.
std::string where(const RB& rb) {
    return std::string(rb.msgText) + " at " + rb.errFile + ":" + std::to_string(rb.errLine);
}

// A compiled predicate; keyCols > 0 compiles it for the unique index over
// the key columns given.
struct Pred {
    // 64-bit elements keep the compiled block aligned to 8 bytes; 1024 of them give the 8192 bytes
    // passed to the compiler as its limit. A request gets a bare pointer into this vector, so the
    // Pred must outlive the call that uses it.
    std::vector<std::uint64_t> store = std::vector<std::uint64_t>(1024);
    std::int16_t len = 0;
    // An empty key compiles for a table scan, with zero key columns and a null list. A key of {2}
    // passes one column and its list. On success len holds the size that goes into szPred, not the
    // size of the store.
    int compile(const char* text, const std::vector<std::uint8_t>& key = {}) {
        return utGetPred(text, store.data(), static_cast<std::int32_t>(store.size() * 8), &len,
                         static_cast<std::int16_t>(key.size()), key.empty() ? 0 : 1, key.empty() ? nullptr : key.data(),
                         kAscending);
    }
    void* block() { return store.data(); }
};

// A value of one column of a request: an INT, a text, or NULL.
struct Val {
    enum { Int, Text, Null } kind;
    std::int32_t i;
    std::string s;
};
Val vInt(std::int32_t v) { return Val{Val::Int, v, {}}; }
Val vText(std::string s) { return Val{Val::Text, 0, std::move(s)}; }
Val vNull() { return Val{Val::Null, 0, {}}; }

// dh has one 2-byte header for each column, NULLs included, while data has the values back to back
// without padding, so a NULL takes up no data bytes.
struct Values {
    std::vector<unsigned char> dh;
    std::vector<unsigned char> data;
};
// A header joins the kind and the byte length in 16 bits, so a text must be short enough not to
// run into the kind bits. For NULL, 7 and "dup" the result is 6 header bytes and 4 + 3 = 7 data
// bytes.
Values encode(const std::vector<Val>& vals) {
    Values v;
    v.dh.resize(2 * vals.size());
    for (std::size_t i = 0; i < vals.size(); ++i) {
        const Val& x = vals[i];
        if (x.kind == Val::Null) {
            lePut16(v.dh.data() + 2 * i, VK_NULL);
        } else if (x.kind == Val::Int) {
            lePut16(v.dh.data() + 2 * i, static_cast<std::uint16_t>(VK_INT | 4));
            v.data.resize(v.data.size() + 4);
            // The address is taken after the resize, because growing the vector may move its
            // storage; the integer goes into the last four bytes.
            lePut32(v.data.data() + v.data.size() - 4, static_cast<std::uint32_t>(x.i));
        } else {
            lePut16(v.dh.data() + 2 * i, static_cast<std::uint16_t>(VK_CHAR | x.s.size()));
            v.data.insert(v.data.end(), x.s.begin(), x.s.end());
        }
    }
    return v;
}

// A fixed seed makes the bytes repeatable, so a blob can be compared after a restart without a
// stored copy. The multiplication wraps modulo 2^32 by design, and each byte comes from bits 16 to
// 23 of the state.
std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345;
        v[i] = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

class EndToEnd : public ::testing::Test {
protected:
    TuWinDirScope win;
    RB rb{};      // the starting session, which all work goes through
    RB other{};   // a second session
    OID tb{};
    // Goes with tb in table requests. Creating an index returns a version as well, so it must be
    // copied again after that request and not only after the table is created.
    std::uint8_t ver[8]{};
    OID ix{};

    std::string foDir;

    // The file-object directory is made before any start, and the section name is the same "E2E"
    // that name() sends as the database name.
    void SetUp() override {
        foDir = win.dir().path() + "/fo";
        std::filesystem::create_directory(foDir);
        win.dir().write("qvconfig.ini", "[E2E]\nDB_DBDIR = " + win.dir().path() +
                                            "\nDB_DBFSZ = 400\nDB_JNLSZ = 20000\nDB_NBUFS = 64\nDB_NJNLB = 16"
                                            "\nDB_NTRAN = 4\nDB_BBFSZ = 400\nDB_FODIR = " + foDir + "\n");
    }
    void TearDown() override {
        // A failed ASSERT leaves the test early with the database still running. A test that
        // reached shutdown() has a null act here, so no second shutdown is sent.
        if (rb.act != nullptr) call(RQ_SHUTDOWN);
    }

    // The block holds the database name, a NUL, then the user name at offset 4. dbExec checks the
    // name up to that first NUL, so it sees "E2E" with length 3. The user and its NUL must fit in
    // 8 bytes. The buffer is static because pRec outlives this function; both sessions share it,
    // so the request must follow before the next call.
    static void name(RB& r, const char* user) {
        static char buf[32];
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, "E2E", 3);
        std::memcpy(buf + 4, user, std::strlen(user) + 1);
        r.pRec = buf;
        r.szRec = 4 + 8;
    }
    // Start (creating the database when asked): the starting user's
    // session is the database's one connection, so a second connect is
    // told so and stays unconnected.
    void startAndConnect(bool create) {
        // A new block keeps the act and transaction of an earlier run out of this start. The mark
        // and code must therefore be set again.
        rb = RB{};
        rb.mark = RB_MARK;
        rb.code = RQ_START;
        name(rb, "SYSTEM");
        rb.iWord1 = create ? DB_START_CREATE : 0;
        rb.iWord2 = -1;
        ASSERT_EQ(db_call1(&rb), 0);
        ASSERT_EQ(rb.status, 0) << where(rb);
        ASSERT_NE(rb.act, nullptr);
        other = RB{};
        other.mark = RB_MARK;
        other.code = RQ_CONNECT;
        name(other, "USER1");
        other.iWord2 = -1;
        ASSERT_EQ(db_call1(&other), 0);
        EXPECT_EQ(other.status, ERR_CON_EXIST) << where(other);
        EXPECT_EQ(other.act, nullptr);
    }
    void shutdown() {
        EXPECT_EQ(call(RQ_SHUTDOWN), 0) << where(rb);
        EXPECT_EQ(rb.act, nullptr);
    }

    // Returns -1 if db_call1 itself reports failure, otherwise the request's status, where 100 and
    // above are errors and smaller positive values are warnings. iWord1 is overwritten on each
    // call, so callers must pass it here and not set it in rb.
    int call(int code, std::int32_t iWord1 = 0) {
        rb.code = code;
        rb.iWord1 = iWord1;
        // dbExec clears the flags, so they are set for each call. With the bracket flag it sets
        // savepoint -1 before the handler runs, and an error from 100 to 9999 rolls back to it
        // while the transaction lives on. Without the savepoint, an error after journaled work
        // would abort the whole transaction.
        rb.stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        if (db_call1(&rb) != 0) return -1;
        return rb.status;
    }
    void onTable() {
        rb.oidTb = tb;
        std::memcpy(rb.verTb, ver, 8);
    }
    // Drops pointers to buffers of the previous caller, which are often locals that no longer
    // exist. The table fields, oidRec, iRec, nCol and the iWords are kept, so a helper must set
    // those its request reads.
    void clearArgs() {
        rb.pCol = nullptr;
        rb.szCol = 0;
        rb.pDh = nullptr;
        rb.szDh = 0;
        rb.pRec = nullptr;
        rb.szRec = 0;
        rb.pOid = nullptr;
        rb.szOid = 0;
        rb.pPred = nullptr;
        rb.szPred = 0;
        rb.pPr = nullptr;
        rb.oidAux = OID{};
    }

    // Sends one row. The encoded values live only in this function, so the arguments are cleared
    // again before it returns.
    int insert(const std::vector<Val>& vals) {
        Values v = encode(vals);
        clearArgs();
        onTable();
        rb.oidRec = OID{};
        rb.iRec = 1;
        rb.nCol = static_cast<std::int32_t>(vals.size());
        rb.pDh = v.dh.data();
        rb.szDh = static_cast<std::int32_t>(v.dh.size());
        rb.pRec = v.data.data();
        rb.szRec = static_cast<std::int32_t>(v.data.size());
        int rc = call(RQ_INSERT);
        clearArgs();
        return rc;
    }

    // Rows the scan delivers: columns 1 and 2 (the serial and the key).
    struct Row {
        OID oid;
        std::int32_t serial;
        std::int32_t key;
    };
    // Opens a table scan (or, with an index, an index scan) under the
    // predicate text and reads every row; the final status in *end.
    std::vector<Row> scan(const char* text, bool byIndex, int* end) {
        std::vector<Row> out;
        Pred p;
        *end = -1;
        // Column 2 is the one the unique index covers, so an index scan needs its predicate
        // compiled against that key.
        const std::vector<std::uint8_t> key = byIndex ? std::vector<std::uint8_t>{2} : std::vector<std::uint8_t>{};
        EXPECT_EQ(p.compile(text, key), 0) << text;
        std::uint8_t proj[2] = {1, 2};
        clearArgs();
        onTable();
        rb.iWord2 = byIndex ? kIndexScan : kTableScan;
        rb.oidAux = byIndex ? ix : OID{};
        rb.pPred = p.block();
        rb.szPred = p.len;
        rb.nCol = 2;
        rb.pCol = proj;
        rb.szCol = 2;
        rb.iRec = 0;
        int rc = call(RQ_SCAN_OPEN, byIndex ? kAscending : 0);
        EXPECT_EQ(rc, 0) << text << " " << where(rb);
        if (rc != 0) return out;
        constexpr int kBatch = 64;
        // Space for 64 rows: 8 bytes of OID, two 2-byte headers and two 4-byte integers each. A
        // wider projection would need larger buffers and another step in the decoding below.
        std::vector<unsigned char> oids(kBatch * 8), dh(kBatch * 2 * 2), recs(kBatch * 8);
        // The limit turns a scan that never ends into a test failure instead of a hang: rc is then
        // still 0, which differs from the end status the tests expect.
        for (int guard = 0; guard < 100000; ++guard) {
            clearArgs();
            rb.iRec = kBatch;
            rb.iWord2 = 0;
            rb.iWord3 = 0;
            rb.pOid = oids.data();
            rb.szOid = static_cast<std::int32_t>(oids.size());
            rb.pDh = dh.data();
            rb.szDh = static_cast<std::int32_t>(dh.size());
            rb.pRec = recs.data();
            rb.szRec = static_cast<std::int32_t>(recs.size());
            rc = call(kFetch);
            int at = 0;
            // Rows are taken before rc is looked at, so those delivered together with a final
            // status are not lost. With 100 matches, a full batch of 64 leaves 36 for a partly
            // filled one.
            for (int i = 0; i < rb.nDone; ++i) {
                Row r{oidDecode(oids.data() + 8 * i), 0, 0};
                r.serial = static_cast<std::int32_t>(leGet32(recs.data() + at));
                r.key = static_cast<std::int32_t>(leGet32(recs.data() + at + 4));
                at += 8;
                out.push_back(r);
            }
            if (rc != 0) break;
        }
        clearArgs();
        *end = rc;
        return out;
    }
    // The end status is checked too, because a scan that broke off early could otherwise pass as a
    // correct count of 0.
    std::size_t count(const char* text) {
        int end = 0;
        std::size_t n = scan(text, false, &end).size();
        EXPECT_EQ(end, ERR_NO_MORE_REC) << text << " " << where(rb);
        return n;
    }

    // The id and the put number returned by one piece go into the next, which ties the pieces to
    // one blob. 100000 bytes go as 60000 marked first, then 40000 marked next and last. The value
    // must not be empty, as the loop would then send no piece before the close.
    int putBlob(const std::vector<unsigned char>& v, OID* id) {
        constexpr std::size_t kPiece = 60000;
        *id = OID{};
        std::int32_t putId = 0;
        for (std::size_t at = 0; at < v.size();) {
            const std::size_t k = std::min(kPiece, v.size() - at);
            clearArgs();
            rb.oidRec = *id;
            rb.iWord2 = putId;
            rb.pRec = const_cast<unsigned char*>(v.data() + at);
            rb.szRec = static_cast<std::int32_t>(k);
            int rc = call(RQ_BLOB_PUT, (at == 0 ? BB_PIECE_FIRST : BB_PIECE_NEXT) | (at + k == v.size() ? BB_PIECE_LAST : 0));
            if (rc >= 100) return rc;
            *id = rb.oidRec;
            putId = rb.iWord2;
            at += k;
        }
        clearArgs();
        rb.iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    // A table of an INT and a BLOB column whose values may be file objects,
    // committed; the request's table fields stay on it.
    void makeBlobTable() {
        // The commit matters to the tests: a later abort then undoes only the blob or row work and
        // leaves the table in place.
        clearArgs();
        rb.iWord2 = 1 | kFoColumns;
        rb.iWord3 = 0;
        rb.nCol = 2;
        rb.iRec = 0;
        oidEncode(CA_SYSTEM_TS, rb.oidNew);
        ASSERT_EQ(call(kCreateTable, 100), 0) << where(rb);
        tb = rb.oidTb;
        std::memcpy(ver, rb.verTb, 8);
        ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
        onTable();
    }
    // Request 49 with the file-object flag, one piece, kept.
    int putFileObject(const std::string& text, OID* id) {
        clearArgs();
        rb.oidRec = OID{};
        rb.iWord2 = 0;
        rb.pRec = const_cast<char*>(text.data());
        rb.szRec = static_cast<std::int32_t>(text.size());
        int rc = call(RQ_BLOB_PUT, BB_PIECE_FILE | BB_PIECE_FIRST | BB_PIECE_LAST);
        if (rc >= 100) return rc;
        *id = rb.oidRec;
        const std::int32_t putId = rb.iWord2;
        clearArgs();
        rb.iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    // The row holds the blob's 8-byte id, not its content, so the data is 4 + 8 = 12 bytes. The
    // blob must have been put first to have an id.
    int insertBlobRow(std::int32_t key, const OID& id) {
        unsigned char dh[4], data[12];
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_BLOB | 8));
        lePut32(data, static_cast<std::uint32_t>(key));
        oidEncode(id, data + 4);
        clearArgs();
        onTable();
        rb.oidRec = OID{};
        rb.iRec = 1;
        rb.nCol = 2;
        rb.pDh = dh;
        rb.szDh = 4;
        rb.pRec = data;
        rb.szRec = 12;
        int rc = call(RQ_INSERT);
        clearArgs();
        return rc;
    }
    // The zeroed buffer and strnlen keep the read within 80 bytes even if a name fills the buffer
    // without a NUL.
    std::string foPath(const OID& id) {
        char buf[80] = {};
        clearArgs();
        rb.oidRec = id;
        rb.iWord2 = 0;
        rb.iWord3 = 0;
        rb.pRec = buf;
        rb.szRec = sizeof buf;
        EXPECT_EQ(call(RQ_BLOB_GET, BB_GET_NAME), 0) << where(rb);
        clearArgs();
        return std::string(buf, strnlen(buf, sizeof buf));
    }
    static bool exists(const std::string& p) { return std::filesystem::exists(p); }
    int tableRequest(int code) {
        clearArgs();
        onTable();
        return call(code);
    }

    // Reads from the offset reached so far and hands the returned iWord3 back with the next chunk.
    // A blob shorter than size ends the loop and still returns 0, so callers must compare the
    // content. After an error, out keeps what was read before it.
    int getBlob(const OID& id, std::size_t size, std::vector<unsigned char>* out) {
        constexpr std::int32_t kChunk = 50000;
        out->clear();
        std::int32_t ctl = 0;
        while (out->size() < size) {
            std::vector<unsigned char> buf(kChunk);
            clearArgs();
            rb.oidRec = id;
            rb.iWord2 = static_cast<std::int32_t>(out->size());
            rb.iWord3 = ctl;
            rb.pRec = buf.data();
            rb.szRec = kChunk;
            int rc = call(RQ_BLOB_GET, 1);
            if (rc >= 100) return rc;
            ctl = rb.iWord3;
            if (rb.szUsed <= 0) break;
            out->insert(out->end(), buf.begin(), buf.begin() + rb.szUsed);
        }
        clearArgs();
        return 0;
    }
};

// Keys run from 0 to 9999; keys below 50 get a new text and those from 9900 are deleted, all
// committed. A second round of changes is aborted, so after the restart exactly 9900 rows must
// remain.
TEST_F(EndToEnd, CommittedWorkSurvivesARestartAndAbortedWorkLeavesNothing) {
    startAndConnect(true);

    // Three columns: a serial, a unique key, a text.
    clearArgs();
    rb.iWord2 = 1;
    rb.iWord3 = 1;
    rb.nCol = 3;
    rb.iRec = 1;
    oidEncode(CA_SYSTEM_TS, rb.oidNew);
    ASSERT_EQ(call(kCreateTable, 100), 0) << where(rb);
    tb = rb.oidTb;
    std::memcpy(ver, rb.verTb, 8);
    // The catalogs' own rows come first: no user table is named like the
    // owner of a catalog page.
    for (int k = 0; k < CA_NKINDS; ++k) EXPECT_FALSE(oidEqual(tb, caPageOwner(k))) << k;
    EXPECT_FALSE(tb.pno == caFirstPage(CA_KIND_TB) && tb.slo < DB_NSYS_TABLES);

    std::uint8_t keyCol[1] = {2};
    clearArgs();
    onTable();
    rb.nCol = 1;
    rb.pCol = keyCol;
    rb.szCol = 1;
    rb.iWord2 = 100;
    ASSERT_EQ(call(kCreateIndex, kUnique), 0) << where(rb);
    ix = rb.oidAux;
    std::memcpy(ver, rb.verTb, 8);
    clearArgs();
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);

    for (int k = 0; k < kRows; ++k) ASSERT_EQ(insert({vNull(), vInt(k), vText("r" + std::to_string(k))}), 0) << k << where(rb);
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
    // The unique index refuses a second row with a key already there.
    EXPECT_GE(insert({vNull(), vInt(7), vText("dup")}), 100);

    int end = 0;
    std::vector<Row> some = scan("#2 >= 100 && #2 < 200", false, &end);
    EXPECT_EQ(end, ERR_NO_MORE_REC) << where(rb);
    EXPECT_EQ(some.size(), 100u);
    for (const Row& r : some) EXPECT_TRUE(r.key >= 100 && r.key < 200) << r.key;

    std::vector<Row> range = scan("#2 >= 500 && #2 < 600", true, &end);
    EXPECT_EQ(end, ERR_NO_MORE_REC) << where(rb);
    ASSERT_EQ(range.size(), 100u);
    // Only the index scan is held to key order; the table scan above is checked for its range
    // alone.
    for (std::size_t i = 0; i < range.size(); ++i) EXPECT_EQ(range[i].key, static_cast<std::int32_t>(500 + i));

    // The first 50 rows get a new text, the last 100 go.
    Pred low;
    ASSERT_EQ(low.compile("#2 < 50"), 0);
    Values upd = encode({vText("upd")});
    std::uint8_t textCol[1] = {3};
    clearArgs();
    onTable();
    rb.iRec = 1;
    rb.nCol = 1;
    rb.pCol = textCol;
    rb.szCol = 1;
    rb.pDh = upd.dh.data();
    rb.szDh = static_cast<std::int32_t>(upd.dh.size());
    rb.pRec = upd.data.data();
    rb.szRec = static_cast<std::int32_t>(upd.data.size());
    rb.pPred = low.block();
    rb.szPred = low.len;
    ASSERT_EQ(call(RQ_UPDATE_SCAN, kAscending), 0) << where(rb);
    EXPECT_EQ(rb.nDone, 50);
    Pred high;
    ASSERT_EQ(high.compile("#2 >= 9900"), 0);
    clearArgs();
    onTable();
    rb.pPred = high.block();
    rb.szPred = high.len;
    ASSERT_EQ(call(RQ_DELETE_SCAN, 0), 0) << where(rb);
    EXPECT_EQ(rb.nDone, 100);

    // The odd 123 bytes make the size 3145851, so putBlob sends 52 full pieces and a last one of
    // 25851 bytes.
    const std::vector<unsigned char> big = pattern(3 * 1024 * 1024 + 123);
    OID blob{};
    ASSERT_EQ(putBlob(big, &blob), 0) << where(rb);
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);

    // Work that is aborted leaves nothing.
    for (int k = 20000; k < 20010; ++k) ASSERT_EQ(insert({vNull(), vInt(k), vText("gone")}), 0) << where(rb);
    clearArgs();
    onTable();
    rb.pPred = low.block();
    rb.szPred = low.len;
    ASSERT_EQ(call(RQ_DELETE_SCAN, 0), 0) << where(rb);
    OID lost{};
    ASSERT_EQ(putBlob(pattern(100000), &lost), 0) << where(rb);
    ASSERT_EQ(call(RQ_ABORT), 0) << where(rb);
    EXPECT_EQ(count("#2 >= 20000"), 0u);
    EXPECT_EQ(count("#2 < 50"), 50u);
    std::vector<unsigned char> back;
    // The aborted blob's frames are free again: the next blob of its size
    // takes them.
    OID again{};
    ASSERT_EQ(putBlob(pattern(100000), &again), 0) << where(rb);
    EXPECT_TRUE(oidEqual(again, lost)) << again.pno << "/" << again.fno;
    ASSERT_EQ(call(RQ_ABORT), 0) << where(rb);

    shutdown();
    // Starts without the create flag, so the rows must come from the files. The fixture still has
    // tb, ver and ix, which must remain valid across the restart.
    startAndConnect(false);

    std::vector<Row> all = scan("#2 >= 0", false, &end);
    EXPECT_EQ(end, ERR_NO_MORE_REC) << where(rb);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows - 100));
    // Sets drop duplicates, so equal sizes prove that the values are distinct. With 9900 distinct
    // keys, lowest 0 and highest 9899, no key in between can be missing.
    std::set<std::int32_t> keys, serials;
    for (const Row& r : all) {
        keys.insert(r.key);
        serials.insert(r.serial);
    }
    EXPECT_EQ(keys.size(), all.size());
    EXPECT_EQ(*keys.begin(), 0);
    EXPECT_EQ(*keys.rbegin(), kRows - 101);
    EXPECT_EQ(serials.size(), all.size());   // every row got a serial of its own
    EXPECT_EQ(count("#3 == 'upd'"), 50u);
    // Both counts being 50 shows that the updated rows are exactly those with keys below 50.
    EXPECT_EQ(count("#3 == 'upd' && #2 < 50"), 50u);
    range = scan("#2 >= 9890 && #2 < 9910", true, &end);
    EXPECT_EQ(end, ERR_NO_MORE_REC) << where(rb);
    // Only 9890 to 9899 remain of the 20 keys asked for, which shows that the delete also reached
    // the index.
    EXPECT_EQ(range.size(), 10u);

    ASSERT_EQ(getBlob(blob, big.size(), &back), 0) << where(rb);
    EXPECT_TRUE(back == big) << back.size();

    shutdown();
}

TEST_F(EndToEnd, AnAbortedBlobsIdReadsNothingEvenAfterItsFramesAreReused) {
    startAndConnect(true);
    makeBlobTable();
    // makeBlobTable overwrites tb and ver, so the first table's pair is copied before the second
    // table is made.
    const OID first = tb;
    const std::uint8_t firstVer[8] = {ver[0], ver[1], ver[2], ver[3], ver[4], ver[5], ver[6], ver[7]};
    makeBlobTable();
    const OID second = tb;
    const std::uint8_t secondVer[8] = {ver[0], ver[1], ver[2], ver[3], ver[4], ver[5], ver[6], ver[7]};
    // Changes the fixture's pair as well as the request, since onTable copies from the fixture.
    // clearArgs keeps the table fields, so the choice holds through the blob helpers until the
    // other lambda runs.
    auto onFirst = [&] {
        tb = first;
        std::memcpy(ver, firstVer, 8);
        onTable();
    };
    auto onSecond = [&] {
        tb = second;
        std::memcpy(ver, secondVer, 8);
        onTable();
    };

    onFirst();
    const std::vector<unsigned char> old = pattern(100000);
    OID lost{};
    ASSERT_EQ(putBlob(old, &lost), 0) << where(rb);
    ASSERT_EQ(call(RQ_ABORT), 0) << where(rb);
    // The frames are free but still hold the old bytes: the id is refused.
    onFirst();
    std::vector<unsigned char> back;
    EXPECT_EQ(getBlob(lost, old.size(), &back), ERR_BLOB_INV_BLOB) << where(rb);
    EXPECT_TRUE(back.empty());
    // Neither a new reference nor a drop may write into freed frames.
    clearArgs();
    onFirst();
    rb.oidRec = lost;
    EXPECT_EQ(call(RQ_BLOB_ADDREF), ERR_BLOB_INV_BLOB) << where(rb);
    ASSERT_EQ(call(RQ_ABORT), 0) << where(rb);

    // Another table's blob takes the same frames, under the same address.
    onSecond();
    // The same length as the aborted blob lets it take the same frames, while the constant byte
    // sets its content apart from the old pattern.
    const std::vector<unsigned char> now(100000, 0x5A);
    OID reused{};
    ASSERT_EQ(putBlob(now, &reused), 0) << where(rb);
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
    EXPECT_TRUE(oidEqual(reused, lost)) << reused.pno << "/" << reused.fno;
    onFirst();
    // The two ids are equal by now, so the table named in the request is what separates this
    // refusal from the successful read below.
    EXPECT_EQ(getBlob(lost, old.size(), &back), ERR_BLOB_INV_BLOB) << where(rb);
    EXPECT_TRUE(back.empty());
    onSecond();
    ASSERT_EQ(getBlob(reused, now.size(), &back), 0) << where(rb);
    EXPECT_TRUE(back == now) << back.size();
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);

    shutdown();
}

// Each change is made twice, first aborted and then committed. The files are looked at before and
// after each end of transaction, so a deletion that comes too early shows up.
TEST_F(EndToEnd, DroppingOrTruncatingATableDeletesItsFileObjectsAtCommitOnly) {
    startAndConnect(true);
    makeBlobTable();
    OID fo1{}, fo2{};
    ASSERT_EQ(putFileObject("one", &fo1), 0) << where(rb);
    ASSERT_EQ(putFileObject("two", &fo2), 0) << where(rb);
    ASSERT_EQ(insertBlobRow(1, fo1), 0) << where(rb);
    ASSERT_EQ(insertBlobRow(2, fo2), 0) << where(rb);
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
    const std::string p1 = foPath(fo1), p2 = foPath(fo2);
    // rfind with position 0 can match only at the start, so this asserts that the path begins with
    // the configured directory.
    ASSERT_EQ(p1.rfind(foDir, 0), 0u) << p1;
    ASSERT_TRUE(exists(p1) && exists(p2)) << p1 << " " << p2;

    // A truncate that is rolled back keeps the files and the rows.
    ASSERT_EQ(tableRequest(kTruncateTable), 0) << where(rb);
    EXPECT_EQ(rb.nDone, 2);
    EXPECT_TRUE(exists(p1) && exists(p2));
    ASSERT_EQ(call(RQ_ABORT), 0) << where(rb);
    EXPECT_TRUE(exists(p1) && exists(p2));
    EXPECT_EQ(foPath(fo1), p1);

    ASSERT_EQ(tableRequest(kTruncateTable), 0) << where(rb);
    EXPECT_EQ(rb.nDone, 2);
    EXPECT_TRUE(exists(p1) && exists(p2));
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
    EXPECT_FALSE(exists(p1));
    EXPECT_FALSE(exists(p2));

    OID fo3{};
    ASSERT_EQ(putFileObject("three", &fo3), 0) << where(rb);
    // The row goes in under the same tb and ver, so this also shows that a truncated table can
    // still be used.
    ASSERT_EQ(insertBlobRow(3, fo3), 0) << where(rb);
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
    const std::string p3 = foPath(fo3);
    ASSERT_TRUE(exists(p3)) << p3;
    ASSERT_EQ(tableRequest(kDropTable), 0) << where(rb);
    EXPECT_TRUE(exists(p3));
    ASSERT_EQ(call(RQ_ABORT), 0) << where(rb);
    EXPECT_TRUE(exists(p3));
    ASSERT_EQ(tableRequest(kDropTable), 0) << where(rb);
    EXPECT_TRUE(exists(p3));
    ASSERT_EQ(call(RQ_COMMIT), 0) << where(rb);
    EXPECT_FALSE(exists(p3));

    shutdown();
}

}  // namespace
