// The consistency checks through the engine's entry: a sound database with
// tables, indexes, a foreign key and large values is reported clean; the
// same database, damaged on disk in one place after a clean shutdown, is
// reported with the finding that names the damage, and never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/bt/btfmt.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/check/ckchk.h"
#include "eng/db/dbchk.h"
#include "eng/engut/engle.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "plat/plfile.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Builds a small database through the engine's request block, stops the engine, changes bytes in
// the database files and starts it again to see what the consistency checks report. The fixture
// carries the ids and table versions that its build step collects, and the helpers and tests read
// them from there. Control runs in a fixed order: build, which ends with a shutdown, then a patch
// of the stopped files, then a restart and a check whose finding records are decoded into a result
// for comparison. The damage table drives one parameterised test through that path, and separate
// tests cover a sound database, refused arguments, small buffers, the record layout, random bit
// flips and the order of the database check.
constexpr int kCreateTable = 24;
constexpr int kCreateIndex = 29;
constexpr int kBuildFk = 33;
// This value and the next are not request codes: they go out as iWord1 of the create index request
// and choose the kind of index.
constexpr int kUnique = 9;
constexpr int kPlain = 10;
// With 300 rows, build attaches 30 small values (keys 3, 13, up to 293) and three huge ones (keys
// 7, 107 and 207). Foreign key values in T2 must stay below this number to have a parent.
constexpr int kRows = 300;
constexpr int kHugeLen = 70000;

// The outcome of one check, copied out of the request block so that a later call cannot change it.
// nDone is the count the engine reported, while recs holds the records that were decoded.
struct Found {
    int status = 0;
    std::int32_t nDone = 0;
    std::int32_t szUsed = 0;
    std::vector<CheckErrorRecord> recs;
    bool has(int code) const {
        return std::any_of(recs.begin(), recs.end(), [&](const CheckErrorRecord& r) { return r.code == code; });
    }
    // Text for failure messages: the status, then code@file/page/slot(kind) for each record. A
    // finding 3705 on file 0, page 12, slot 3 with place kind 5 prints as 3705@0/12/3(k5).
    std::string codes() const {
        std::string s = "status " + std::to_string(status) + ":";
        for (const CheckErrorRecord& r : recs)
            s += " " + std::to_string(r.code) + "@" + std::to_string(r.place.fno) + "/" + std::to_string(r.place.pno) +
                 "/" + std::to_string(r.place.slo) + "(k" + std::to_string(r.placeKind) + ")";
        return s;
    }
};

// The database of the tests: T1 (key INT, text CHAR, value BLOB) with a
// unique index on the key and a plain index on the text, and T2 (id INT,
// ref INT) whose ref is a foreign key to T1's key.
class CheckDb : public ::testing::Test {
public:
    TuDb db{"CKDB"};
    // Ids handed out by the engine during build. The page and slot in a table's, index's or
    // foreign key's id locate its catalog row, which patchRow and fkId rely on.
    OID t1{}, t2{}, ix1{}, ix2{};
    // The version each table request must carry. Creating an index or a foreign key returns a new
    // one in verTb, so these are copied back after such calls; a wrong version is refused with
    // ERR_INV_RID_VER.
    std::uint8_t v1[8]{}, v2[8]{};
    // A second tablespace with a table T3 (id INT, text CHAR) and its index.
    OID ts2{}, t3{}, ix3{};
    std::uint8_t v3[8]{};
    // Filled in key order, so smallIds.front() belongs to the row with key 3 and hugeIds.front()
    // to the row with key 7.
    std::vector<OID> smallIds, hugeIds;

    RB& rb() { return db.rb(); }
    // Codes above RQ_ROLLBACK_SAVEPOINT are sent with the bracket flag; the codes up to it are
    // sent with no statement flags. The flags are set anew on each call, so nothing carries over
    // from the previous request.
    int call(int code, std::int32_t iWord1 = 0) {
        rb().stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        return db.call(code, iWord1);
    }
    // Zeroes the record count and the done count besides what the harness clears. Call it before
    // filling in a request, and read results such as nDone before calling it again.
    void clearArgs() {
        TuDb::clearArgs(rb());
        rb().nDone = 0;
        rb().iRec = 0;
    }
    void on(const OID& tb, const std::uint8_t* ver) {
        rb().oidTb = tb;
        std::memcpy(rb().verTb, ver, 8);
    }
    void createTable(int nCol, OID* tb, std::uint8_t* ver, const OID& ts = CA_SYSTEM_TS) {
        clearArgs();
        rb().iWord2 = 1;
        rb().iWord3 = 0;
        rb().nCol = nCol;
        oidEncode(ts, rb().oidNew);
        ASSERT_EQ(call(kCreateTable, 100), 0) << rb().msgText;
        *tb = rb().oidTb;
        std::memcpy(ver, rb().verTb, 8);
    }
    // Creates an index on one column, counted from 1. ver is both input and output: the caller's
    // current version goes in and the one after the change comes back, so several indexes on a
    // table can be created one after another. The block points at the local col, which is valid
    // only until this returns.
    void createIndex(const OID& tb, std::uint8_t* ver, std::uint8_t col, int kind, OID* ix) {
        clearArgs();
        on(tb, ver);
        rb().nCol = 1;
        rb().pCol = &col;
        rb().szCol = 1;
        rb().iWord2 = 100;
        ASSERT_EQ(call(kCreateIndex, kind), 0) << rb().msgText;
        *ix = rb().oidAux;
        std::memcpy(ver, rb().verTb, 8);
        clearArgs();
    }
    // Stores a value for T1 in a single piece that is both first and last, then closes it with the
    // keep option. A status of 100 or more is a failure and leaves id null; callers accept
    // anything lower. T1 must exist already, because the request names it and its version.
    int putBlob(const std::vector<unsigned char>& v, OID* id) {
        *id = OID{};
        clearArgs();
        rb().oidTb = t1;
        std::memcpy(rb().verTb, v1, 8);
        rb().oidRec = OID{};
        rb().iWord2 = 0;
        rb().pRec = const_cast<unsigned char*>(v.data());
        rb().szRec = static_cast<std::int32_t>(v.size());
        int rc = call(RQ_BLOB_PUT, BB_PIECE_FIRST | BB_PIECE_LAST);
        if (rc >= 100) return rc;
        *id = rb().oidRec;
        // The close request needs this number, and iWord2 is about to be reused for the close
        // option, so it is saved first.
        const std::int32_t putId = rb().iWord2;
        clearArgs();
        rb().iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    // Builds the row in two parts: one 2-byte header per column, holding kind and length, and the
    // column bytes laid end to end. For key 0 the text has 25 bytes, so data is 4 + 25 = 29 bytes,
    // or 37 with a blob id. A null value has a header but no data bytes.
    int insertT1(std::int32_t key, const std::string& text, const OID* blob) {
        unsigned char dh[6];
        std::vector<unsigned char> data(4);
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut32(data.data(), static_cast<std::uint32_t>(key));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_CHAR | text.size()));
        data.insert(data.end(), text.begin(), text.end());
        if (blob != nullptr) {
            lePut16(dh + 4, static_cast<std::uint16_t>(VK_BLOB | 8));
            data.resize(data.size() + 8);
            oidEncode(*blob, data.data() + data.size() - 8);
        } else {
            lePut16(dh + 4, VK_NULL);
        }
        return insert(t1, v1, dh, 6, data, 3);
    }
    int insertT2(std::int32_t id, std::int32_t ref) {
        unsigned char dh[4];
        std::vector<unsigned char> data(8);
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_INT | 4));
        lePut32(data.data(), static_cast<std::uint32_t>(id));
        lePut32(data.data() + 4, static_cast<std::uint32_t>(ref));
        return insert(t2, v2, dh, 4, data, 2);
    }
    // Sends one row whose headers and data are lent by pointer, so both must outlive the call. The
    // status is saved before the block is cleared and is returned for the caller to judge.
    int insert(const OID& tb, const std::uint8_t* ver, unsigned char* dh, int szDh, std::vector<unsigned char>& data,
               int nCol) {
        clearArgs();
        on(tb, ver);
        rb().oidRec = OID{};
        rb().iRec = 1;
        rb().nCol = nCol;
        rb().pDh = dh;
        rb().szDh = szDh;
        rb().pRec = data.data();
        rb().szRec = static_cast<std::int32_t>(data.size());
        int rc = call(RQ_INSERT);
        clearArgs();
        return rc;
    }

    // Gives a distinct text for each k with varied length, so records on a page differ in size.
    // For k = 42 it is "row 42" plus 20 + 12 = 32 letters, 38 bytes in all; over the keys used
    // here the length runs from 25 to 56.
    static std::string textOf(int k) { return "row " + std::to_string(k) + std::string(static_cast<std::size_t>(20 + k % 30), 'x'); }

    // Creates and fills the database, then shuts it down cleanly.
    void build() {
        // The second file must be configured before the start, since request 17 below refers to it
        // by the name FILE2. patchT3Page stops its scan at page 40, the same number as given here.
        db.configure("FILE2 = " + db.file("ckdb2.db") + " 40");
        ASSERT_EQ(db.start(true), 0) << rb().msgText;
        static char file2[] = "FILE2";
        clearArgs();
        rb().pRec = file2;
        // Five bytes are the letters of FILE2 without the terminating zero.
        rb().szRec = 5;
        rb().nCol = 1;
        rb().iRec = 1;
        ASSERT_EQ(call(17), 0) << rb().msgText;
        // The new tablespace's id comes back in encoded form, unlike table and index ids, which
        // are read directly as OIDs.
        ts2 = oidDecode(rb().oidNew);
        ASSERT_EQ(call(RQ_COMMIT), 0);
        createTable(2, &t3, v3, ts2);
        ASSERT_EQ(call(RQ_COMMIT), 0);
        // The indexes are created while their tables are still empty, so the inserts that follow
        // have to fill them.
        createIndex(t3, v3, 1, kUnique, &ix3);
        ASSERT_EQ(call(RQ_COMMIT), 0);
        for (int k = 0; k < 60; ++k) {
            unsigned char dh[4];
            const std::string text = textOf(k);
            std::vector<unsigned char> data(4);
            lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
            lePut32(data.data(), static_cast<std::uint32_t>(k));
            lePut16(dh + 2, static_cast<std::uint16_t>(VK_CHAR | text.size()));
            data.insert(data.end(), text.begin(), text.end());
            ASSERT_EQ(insert(t3, v3, dh, 4, data, 2), 0) << k << " " << rb().msgText;
        }
        ASSERT_EQ(call(RQ_COMMIT), 0);
        createTable(3, &t1, v1);
        createTable(2, &t2, v2);
        ASSERT_EQ(call(RQ_COMMIT), 0);
        // v1 passes through both calls: the second index is created with the version that the
        // first one returned.
        createIndex(t1, v1, 1, kUnique, &ix1);
        createIndex(t1, v1, 2, kPlain, &ix2);
        ASSERT_EQ(call(RQ_COMMIT), 0);
        for (int k = 0; k < kRows; ++k) {
            OID blob{};
            const OID* b = nullptr;
            // The two conditions never meet, because a key ending in 3 cannot end in 7. Small
            // values are 50 + k bytes long, from 53 to 343.
            if (k % 10 == 3) {
                std::vector<unsigned char> v(static_cast<std::size_t>(50 + k), static_cast<unsigned char>(k));
                ASSERT_LT(putBlob(v, &blob), 100) << k << " " << rb().msgText;
                smallIds.push_back(blob);
                b = &blob;
            } else if (k % 100 == 7) {
                std::vector<unsigned char> v(kHugeLen);
                // Neighbouring bytes differ by 7 and the start depends on k, so the three huge
                // values have different contents.
                for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 7 + k);
                ASSERT_LT(putBlob(v, &blob), 100) << k << " " << rb().msgText;
                hugeIds.push_back(blob);
                b = &blob;
            }
            ASSERT_EQ(insertT1(k, textOf(k), b), 0) << k << " " << rb().msgText;
        }
        ASSERT_EQ(call(RQ_COMMIT), 0);
        std::uint8_t col = 2;
        clearArgs();
        on(t2, v2);
        // The foreign key names its parent through the unique index on T1's key, so ix1 must exist
        // by now. T2 is still empty, and its rows are inserted after the key is in place.
        rb().oidAux = ix1;
        rb().nCol = 1;
        rb().pCol = &col;
        rb().szCol = 1;
        ASSERT_EQ(call(kBuildFk, 0), 0) << rb().msgText;
        std::memcpy(v2, rb().verTb, 8);
        clearArgs();
        ASSERT_EQ(call(RQ_COMMIT), 0);
        // The references run from 0 to 195 in steps of 5, all of them keys of T1, so the undamaged
        // database has no orphan.
        for (int k = 0; k < 40; ++k) ASSERT_EQ(insertT2(k, k * 5), 0) << k << " " << rb().msgText;
        ASSERT_EQ(call(RQ_COMMIT), 0);
        // The patch helpers edit the files directly, so the engine must be stopped before any of
        // them runs.
        ASSERT_EQ(db.shutdown(), 0) << rb().msgText;
    }
    void restart() { ASSERT_EQ(db.start(false), 0) << rb().msgText; }

    // Runs one check request with space for room records and returns a decoded copy. Without ver
    // the version field goes out as zeros. code and kind choose what is checked, obj names the
    // object, and checkRow and option are passed through as iWord3 and iWord1.
    Found check(int code, int kind, const OID& obj, int checkRow, int option, int room = 200,
                const std::uint8_t* ver = nullptr) {
        // The extra byte keeps the vector from being empty when room is 0.
        std::vector<unsigned char> buf(static_cast<std::size_t>(room) * CK_RECORD_SIZE + 1);
        clearArgs();
        rb().oidTb = obj;
        std::memset(rb().verTb, 0, 8);
        if (ver != nullptr) std::memcpy(rb().verTb, ver, 8);
        rb().iWord2 = kind;
        rb().iWord3 = checkRow;
        rb().pRec = buf.data();
        rb().iRec = room;
        rb().szRec = room * CK_RECORD_SIZE;
        Found f;
        f.status = call(code, option);
        // The counts are copied now because clearArgs below sets nDone to zero.
        f.nDone = rb().nDone;
        f.szUsed = rb().szUsed;
        // The second bound keeps decoding inside the buffer even if the reported count were larger
        // than room.
        for (int i = 0; i < rb().nDone && i < room; ++i) f.recs.push_back(ckDecode(buf.data() + i * CK_RECORD_SIZE));
        clearArgs();
        return f;
    }
    // A database check takes no object, so the id is null. The row check is on, and option 1 is
    // the default; callers pass 0 for the other setting.
    Found checkAll(int option = 1) { return check(RQ_CHECK_OBJECT, CK_KIND_DATABASE, OID{}, 1, option); }

    // The data file's pages as they lie on disk, changed in place.
    void patchPage(std::uint32_t pno, const std::function<void(unsigned char*)>& fn) { patchFile(db.dataFile(), pno, 4096, fn); }
    // A page of T3 in the second tablespace's file.
    void patchT3Page(const std::function<void(unsigned char*)>& fn) {
        const std::string path = db.file("ckdb2.db");
        // Tries the pages in order and stops after the first that belongs to T3, is not an index
        // page and holds records. Pages that do not match go through patchFile as well and are
        // written back with their contents unchanged.
        for (std::uint32_t p = 1; p < 40; ++p) {
            bool done = false;
            patchFile(path, p, 4096, [&](unsigned char* pg) {
                const OID o = pgOwner(pg);
                if (pgMark(pg) == PAGE_MARK_DATA && o.pno == t3.pno && o.slo == t3.slo && !(pgFlags(pg) & PGF_INDEX) &&
                    pgFsBeg(pg) > PGO_HDR_SIZE) {
                    fn(pg);
                    done = true;
                }
            });
            if (done) return;
        }
        FAIL() << "no page of T3";
    }
    // Reads block number unit of the given size, lets fn change it in memory and writes it back to
    // the same place. Only 4096-byte blocks are treated as pages with a check value to renew. The
    // engine must not be running.
    static void patchFile(const std::string& path, std::uint32_t unit, std::int64_t size,
                          const std::function<void(unsigned char*)>& fn) {
        std::vector<unsigned char> b(static_cast<std::size_t>(size));
        PlFile f = PL_NO_FILE;
        ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &f), 0) << path;
        std::size_t done = 0;
        ASSERT_EQ(plFileRead(f, b.data(), b.size(), static_cast<std::int64_t>(unit) * size, &done), 0);
        // The damage each case stands for is one the engine itself could
        // have written, with a sound check: a page whose check fails is a
        // finding of its own, before any of these.
        const bool sealed = size == 4096 && pgCheckOk(b.data());
        // Whether the page was sound was decided before this call, since the change itself would
        // make the old check fail.
        fn(b.data());
        // Only a page that was sound beforehand gets a new check; one that was already bad is
        // written as fn left it.
        if (sealed) pgCheckSet(b.data());
        ASSERT_EQ(plFileWrite(f, b.data(), b.size(), static_cast<std::int64_t>(unit) * size), 0);
        plFileClose(f);
    }
    std::uint32_t filePages() const {
        PlFile f = PL_NO_FILE;
        std::int64_t size = 0;
        // A file that cannot be opened counts as zero pages, which makes pagesOf return an empty
        // list, and callers that assert on the list then fail.
        if (plFileOpen(db.dataFile().c_str(), PL_OPEN_READ, &f) != 0) return 0;
        plFileSize(f, &size);
        plFileClose(f);
        return static_cast<std::uint32_t>(size / 4096);
    }
    std::vector<std::uint32_t> pagesOfT1Data() const { return pagesOf(t1, 0, PGF_INDEX); }
    // The foreign key's id: the child table's first foreign key.
    OID fkId() const {
        // The id of T2 is the address of its catalog row: page pno, slot slo. Offset 56 of that
        // row holds the id of the first foreign key; if the row is not found the result is a null
        // id.
        auto pg = db.rawPage(t2.pno);
        const unsigned char* row = caRowOfSlot(pg.data(), t2.slo, CA_TB_SIZE);
        return row != nullptr ? oidDecode(row + 56) : OID{};
    }
    // Pages of the data file owned by id, with the given flags set.
    std::vector<std::uint32_t> pagesOf(const OID& id, std::uint16_t flags, std::uint16_t without = 0) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t p = 1; p < filePages(); ++p) {
            // The first page of each group holds the extent entries, as freePeEntry uses it, so it
            // is never a page of an object.
            if (p % PE_GROUP == 0) continue;
            auto pg = db.rawPage(p);
            if (pgMark(pg.data()) != PAGE_MARK_DATA) continue;
            const OID o = pgOwner(pg.data());
            // Every bit of flags must be set and no bit of without, and pages with no records are
            // left out. The list is in ascending page order, so front() is the lowest page and
            // back() the highest.
            if (o.pno == id.pno && o.fno == id.fno && o.slo == id.slo && (pgFlags(pg.data()) & flags) == flags &&
                (pgFlags(pg.data()) & without) == 0 && pgFsBeg(pg.data()) > PGO_HDR_SIZE)
                out.push_back(p);
        }
        return out;
    }
};

TEST_F(CheckDb, ASoundDatabaseHasNoFinding) {
    build();
    restart();
    ASSERT_FALSE(smallIds.empty());
    ASSERT_FALSE(hugeIds.empty());
    const Found all = checkAll();
    EXPECT_EQ(all.status, 0) << all.codes();
    EXPECT_EQ(all.nDone, 0);
    EXPECT_EQ(all.szUsed, 0);
    // One check request per entry, covering both check codes and the table, index, tablespace,
    // file and catalog kinds.
    struct Obj {
        int code;
        int kind;
        OID id;
    } objs[] = {
        {RQ_CHECK_OBJECT, CK_KIND_TABLE, t1},   {RQ_CHECK_OBJECT, CK_KIND_TABLE, t2},
        {RQ_CHECK_OBJECT, CK_KIND_INDEX, ix1},  {RQ_CHECK_OBJECT, CK_KIND_INDEX, ix2},
        {RQ_CHECK_OBJECT, CK_KIND_TS, CA_SYSTEM_TS}, {RQ_CHECK_OBJECT, CK_KIND_CATALOGS, OID{}},
        {RQ_CHECK_OBJECT, CK_KIND_TS, ts2}, {RQ_CHECK_OBJECT, CK_KIND_TABLE, t3},
        {RQ_CHECK_OBJECT, CK_KIND_INDEX, ix3}, {RQ_CHECK_CATALOG, CK_KIND_TS, ts2},
        {RQ_CHECK_OBJECT, CK_KIND_FILE, OID{3, 0, 0, 0}}, {RQ_CHECK_OBJECT, CK_KIND_FILE, OID{3, 0, 1, 0}},
        {RQ_CHECK_CATALOG, CK_KIND_FILE, OID{3, 0, 1, 0}},
        // An internal temporary table has no row to check.
        {RQ_CHECK_CATALOG, CK_KIND_TABLE, OID{9, 0, 1, OID_KIND_ITT}},
        {RQ_CHECK_CATALOG, CK_KIND_TABLE, t1},  {RQ_CHECK_CATALOG, CK_KIND_INDEX, ix2},
        {RQ_CHECK_CATALOG, CK_KIND_TS, CA_SYSTEM_TS},
    };
    for (const Obj& o : objs) {
        SCOPED_TRACE(std::to_string(o.code) + "/" + std::to_string(o.kind));
        const std::uint8_t* ver = nullptr;
        // Only table checks send a version. The temporary table's id equals neither t1 nor t2, so
        // it goes out with v3 like T3 itself.
        if (o.kind == CK_KIND_TABLE) ver = oidEqual(o.id, t1) ? v1 : oidEqual(o.id, t2) ? v2 : v3;
        const Found f = check(o.code, o.kind, o.id, 1, 1, 200, ver);
        EXPECT_EQ(f.status, 0) << o.code << "/" << o.kind << " " << f.codes() << " " << rb().msgText;
    }
}


// Damage helpers: each changes one thing of the stopped database's files.
using Damage = std::function<void(CheckDb&)>;

// The first record slot of a data page whose record is a row of T1 without
// a large value, with its place on the page.
int rowSlot(const unsigned char* pg, SmRec* out) {
    // Returns the lowest slot that matches, or -1 if none does. A record that smLocate refuses is
    // passed over, and out is meaningful only when the result is a slot number.
    for (int s = 0; s < pgSlotCount(pg); ++s)
        if (smLocate(pg, pgSlotOff(s), out) == 0 && out->hl == 6 &&
            (pgGet16(pg, out->hdrOff + 4) & VK_MASK) == VK_CHAR)
            return s;
    return -1;
}

// One damage and what the check must say about it. The damage runs between build and restart, when
// the files are closed to the engine. Findings beyond the expected ones are allowed unless their
// code is listed negated.
struct DamageCase {
    const char* name;
    Damage damage;
    int kind;         // check of request 63 to run
    int option;
    std::vector<int> expect;  // codes that must be found; a negated code must not
    bool onT2 = false;   // the table check runs on T2
    int status = 0;      // the status the check must end with; 0: 47 or 3002
};

// Zeroes the 4-byte entry of T1's last data page in its group's extent page. The data page and the
// index keys that point into it stay as they were, so the indexes now hold more than the table can
// account for.
void freePeEntry(CheckDb& t) {
    const auto pages = t.pagesOfT1Data();
    ASSERT_FALSE(pages.empty());
    const std::uint32_t p = pages.back();
    t.patchPage(peGroupStart(p), [&](unsigned char* pe) { lePut32(pe + peEntryOff(p), 0); });
}
// Gives T1's first data page to T2. The page still holds T1's rows and T1's indexes still point
// there, which is why the case expects one finding about the page and one about the index.
void wrongPageOwner(CheckDb& t) {
    const auto pages = t.pagesOfT1Data();
    ASSERT_FALSE(pages.empty());
    t.patchPage(pages.front(), [&](unsigned char* pg) { pgSetOwner(pg, t.t2); });
}
// Removes the slot at the low end of the leaf's slot directory by moving the end of free space up
// by 2. The free byte count grows by the slot's 2 bytes plus the record's room, so the page still
// adds up and only the missing key is wrong.
void dropLeafKey(CheckDb& t) {
    const auto leaves = t.pagesOf(t.ix2, PGF_INDEX | PGF_LEAF);
    ASSERT_FALSE(leaves.empty());
    t.patchPage(leaves.front(), [&](unsigned char* pg) {
        SmRec r{};
        ASSERT_EQ(smLocate(pg, pgFsEnd(pg), &r), 0);

        pgPut16(pg, PGO_FSEND, static_cast<std::uint16_t>(pgFsEnd(pg) + 2));
        pgPut16(pg, PGO_NBFREE, static_cast<std::uint16_t>(pgNbFree(pg) + 2 + pgRoom(r.len)));
    });
}
// Marks a row's slot deleted and leaves its index keys behind. The free byte count grows by the
// record's room only, without the 2 bytes that dropLeafKey adds, because the slot itself stays in
// the directory.
void dropRow(CheckDb& t) {
    const auto pages = t.pagesOfT1Data();
    ASSERT_FALSE(pages.empty());
    t.patchPage(pages.front(), [&](unsigned char* pg) {
        SmRec r{};
        const int s = rowSlot(pg, &r);
        ASSERT_GE(s, 0);
        pgPut16(pg, pgSlotOff(s), static_cast<std::uint16_t>(pgGet16(pg, pgSlotOff(s)) | SL_DEL));
        pgPut16(pg, PGO_NBFREE, static_cast<std::uint16_t>(pgNbFree(pg) + pgRoom(r.len)));
    });
}
// Finds the leaf with no predecessor and clears its next link, so the chain ends after one page.
// This is damage only if ix1 has more than one leaf; with a single leaf the link would be null
// already.
void cutLeafChain(CheckDb& t) {
    for (std::uint32_t p : t.pagesOf(t.ix1, PGF_INDEX | PGF_LEAF)) {
        bool first = false;
        t.patchPage(p, [&](unsigned char* pg) {
            first = oidIsNull(oidDecode(pg + PGO_PREV));
            if (first) oidEncode(OID{}, pg + PGO_NEXT);
        });
        if (first) return;
    }
    FAIL() << "no first leaf";
}
// A byte of a catalog row of kind for the row id (an index id for kind 3).
void patchRow(CheckDb& t, int kind, const OID& id, int off, const std::function<void(unsigned char*)>& fn) {
    // The id doubles as an address, its page and slot leading straight to the catalog row. The
    // page must be a catalog page of the given kind, otherwise the assertion stops the change
    // before a byte is touched. fn receives a pointer to offset off and may write more than one
    // byte there.
    t.patchPage(id.pno, [&](unsigned char* pg) {
        ASSERT_TRUE(caIsCatalogPage(pg, kind));
        unsigned char* row = caRowOfSlot(pg, id.slo, caRowSize(kind));
        ASSERT_NE(row, nullptr);
        fn(row + off);
    });
}
// An exclusive or is sure to change the stored count whatever its value, so the case does not
// depend on how full the page is.
void flipNbFree(CheckDb& t) {
    t.patchPage(t.pagesOfT1Data().front(), [](unsigned char* pg) { pg[PGO_NBFREE] ^= 0x10; });
}
// Slot 1 takes the content of slot 0, so two slots name the same record. The page needs at least
// two slots for this.
void overlapSlots(CheckDb& t) {
    t.patchPage(t.pagesOfT1Data().front(), [](unsigned char* pg) {
        pgPut16(pg, pgSlotOff(1), pgGet16(pg, pgSlotOff(0)));
    });
}
// Keeps the low 12 bits of the column header and replaces the kind in the top 4 bits: a header of
// 0x1019 would become 0x8019.
void badColumnKind(CheckDb& t) {
    t.patchPage(t.pagesOfT1Data().front(), [](unsigned char* pg) {
        pgPut16(pg, PGO_HDR_SIZE + 2, static_cast<std::uint16_t>((pgGet16(pg, PGO_HDR_SIZE + 2) & 0x0FFF) | 0x8000));
    });
}
void badBlobKind(CheckDb& t) {
    // The value column of the row that holds the first small blob.
    const OID id = t.smallIds.front();
    // Rows store a blob id in the form oidEncode gives, so searching the record area for those 8
    // bytes finds the row that owns the value. Byte 7 of the id is then overwritten, and the flag
    // ends the search on this page and the ones after it.
    bool done = false;
    for (std::uint32_t p : t.pagesOfT1Data()) {
        t.patchPage(p, [&](unsigned char* pg) {
            unsigned char want[8];
            oidEncode(id, want);
            for (int off = PGO_HDR_SIZE; off + 8 <= pgFsBeg(pg) && !done; ++off)
                if (std::memcmp(pg + off, want, 8) == 0) {
                    pg[off + 7] = static_cast<unsigned char>(BB_FLAG | 7);
                    done = true;
                }
        });
        if (done) return;
    }
    FAIL() << "no row names the small blob";
}
// Changes the reference in slot 1 of T2's first data page. The low 12 bits of the header word at
// hdrOff + 2 give the start of the second column relative to baseOff. The new value 99999 is no
// key of T1, whose keys end at 299.
void orphanChild(CheckDb& t) {
    const auto pages = t.pagesOf(t.t2, 0, PGF_INDEX);
    ASSERT_FALSE(pages.empty());
    t.patchPage(pages.front(), [](unsigned char* pg) {
        SmRec r{};
        ASSERT_EQ(smLocate(pg, pgSlotOff(1), &r), 0);
        const int end1 = pgGet16(pg, r.hdrOff + 2) & 0x0FFF;
        lePut32(pg + r.baseOff + end1, 99999);
    });
}
// The huge blob's first header frame in the blob file.
void patchRootFrame(CheckDb& t, const std::function<void(unsigned char*)>& fn) {
    const OID id = t.hugeIds.front();
    PlFile f = PL_NO_FILE;
    std::int64_t size = 0;
    ASSERT_EQ(plFileOpen(t.db.blobFile().c_str(), PL_OPEN_RW, &f), 0);
    plFileSize(f, &size);
    std::vector<unsigned char> b(static_cast<std::size_t>(size));
    std::size_t got = 0;
    plFileRead(f, b.data(), b.size(), 0, &got);
    bool done = false;
    // Frames are looked for at every multiple of 4096 bytes. A match needs the frame mark, the
    // page number of the huge blob's id and the root flag; the first match ends the search.
    for (std::size_t off = 0; off + 4096 <= b.size() && !done; off += 4096) {
        unsigned char* fr = b.data() + off;
        if (leGet32(fr) == FR_MARK && leGet32(fr + FRO_PNO) == id.pno && (leGet16(fr + FRO_TYPE) & FR_ROOT)) {
            // A frame with a sound check keeps one (as patchFile's pages do).
            std::int32_t sealedAs = 0;
            // The frame size is not known here, so it is found by trial: 8192, 9216 and so on up
            // to 262144, until the frame's check holds. This must come before fn, because the
            // change makes the old check fail.
            for (std::int32_t F = 8192; F <= 262144 && sealedAs == 0; F += 1024)
                if (off + static_cast<std::size_t>(F) <= b.size() && pgFrameCheckOk(fr, F)) sealedAs = F;
            fn(fr);
            if (sealedAs != 0) pgFrameCheckSet(fr, sealedAs);
            // A sealed frame is written at its full size, so the renewed check reaches the file
            // wherever in the frame it lies. Without a known size only the first 4096 bytes are
            // written.
            const std::size_t n = sealedAs != 0 ? static_cast<std::size_t>(sealedAs) : 4096;
            ASSERT_EQ(plFileWrite(f, fr, n, static_cast<std::int64_t>(off)), 0);
            done = true;
        }
    }
    plFileClose(f);
    ASSERT_TRUE(done);
}

// Googletest picks this up by argument lookup and shows the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamageTest : public CheckDb, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, IsReportedWithItsFinding) {
    const DamageCase& c = GetParam();
    build();
    c.damage(*this);
    // A fatal assertion inside build or a damage function returns only from that function, so the
    // test has to look for it before going on with a database that may not be damaged as intended.
    if (HasFatalFailure()) return;
    restart();
    // Catalog checks keep this null id, as they cover no single object.
    OID obj{};
    const std::uint8_t* ver = nullptr;
    if (c.kind == CK_KIND_TABLE) {
        obj = c.onT2 ? t2 : t1;
        ver = c.onT2 ? v2 : v1;
    }
    if (c.kind == CK_KIND_TS) obj = CA_SYSTEM_TS;
    if (c.kind == CK_KIND_FILE) obj = OID{3, 0, 1, 0};  // the blob file's row
    if (c.kind == CK_KIND_INDEX) obj = ix1;
    const Found f = check(RQ_CHECK_OBJECT, c.kind, obj, 1, c.option, 200, ver);
    // A case with its own status must end with exactly that one; the general test below still
    // applies to it and accepts either of the two result codes.
    if (c.status != 0) {
        EXPECT_EQ(f.status, c.status) << f.codes();
    }
    EXPECT_TRUE(f.status == ERR_FOUND || f.status == ERR_STOP_CHK) << f.codes() << " " << rb().msgText;
    EXPECT_GT(f.nDone, 0);
    EXPECT_EQ(f.szUsed, f.nDone * CK_RECORD_SIZE);
    for (int code : c.expect) {
        // A negative entry means the finding must be absent. ColumnCountAtTheLimit uses this: 252
        // columns must not bring ERR_DBCC_TB_NOCOL, though the indexes are reported.
        if (code > 0) EXPECT_TRUE(f.has(code)) << code << " in " << f.codes();
        else EXPECT_FALSE(f.has(-code)) << -code << " in " << f.codes();
    }
    for (const CheckErrorRecord& r : f.recs) {
        EXPECT_GT(r.line, 0);
        EXPECT_TRUE(r.placeKind <= CK_PLACE_FK || r.placeKind >= CK_PLACE_PKEY);
        // A missing parent key is placed at the foreign key, not at the child row, so the place
        // must equal the id read from T2's catalog row.
        if (r.code == ERR_DBCC_FK_NO_PKKEY) {
            EXPECT_EQ(r.placeKind, CK_PLACE_PKEY);
            EXPECT_TRUE(oidEqual(r.place, fkId()));
        }
        EXPECT_TRUE(r.objKind == c.kind || r.objKind == CK_OBJ_BT || r.objKind <= CK_PLACE_FK) << int(r.objKind);
        if (c.kind == CK_KIND_INDEX) {
            EXPECT_TRUE(oidEqual(r.object, ix1));
        }
    }
    // The whole database check meets the same damage and ends as well.
    const Found all = checkAll();
    // Only the kind of ending is compared here, because other objects' findings may come first or
    // a stop may cut the list short.
    EXPECT_TRUE(all.status == ERR_FOUND || all.status == ERR_STOP_CHK) << all.codes();
    for (const CheckErrorRecord& r : all.recs) EXPECT_GE(r.code, 3100) << all.codes();
}

// Each name becomes part of a test name, so it must be unique and made of letters and digits.
// IndexKeyMissing is the one case run with option 1, and it also expects ERR_DBCC_BT_NO_KEY; the
// others run with option 0.
const DamageCase kDamage[] = {
    {"FreedPageExtentEntry", freePeEntry, CK_KIND_TABLE, 0, {ERR_DBCC_BT_NKEY}},
    {"PageOfAnotherOwner", wrongPageOwner, CK_KIND_TABLE, 0, {ERR_DBCC_PG_OBJ_ID, ERR_DBCC_BT_DATA_OID}},
    {"IndexKeyMissing", dropLeafKey, CK_KIND_TABLE, 1, {ERR_DBCC_BT_NKEY, ERR_DBCC_BT_NO_KEY}},
    {"IndexKeyWithoutRow", dropRow, CK_KIND_TABLE, 0, {ERR_DBCC_BT_NKEY, ERR_DBCC_BT_DATA_OID}},
    {"LeafChainCut", cutLeafChain, CK_KIND_TABLE, 0, {ERR_DBCC_PG_LEAF_CHAIN}},
    {"IndexChainToNoRow",
     [](CheckDb& t) { patchRow(t, CA_KIND_TB, t.t1, 12, [](unsigned char* p) { oidEncode(OID{5, 0, 200, 0}, p); }); },
     CK_KIND_CATALOGS, 0, {ERR_DBCC_BT_ID}},
    {"LockLevel", [](CheckDb& t) { patchRow(t, CA_KIND_TB, t.t1, 2, [](unsigned char* p) { *p = 7; }); },
     CK_KIND_CATALOGS, 0, {ERR_DBCC_TB_LKLVL}},
    {"ColumnCount", [](CheckDb& t) { patchRow(t, CA_KIND_TB, t.t2, 30, [](unsigned char* p) { *p = 253; }); },
     CK_KIND_CATALOGS, 0, {ERR_DBCC_TB_NOCOL}, false, ERR_STOP_CHK},
    // 252 columns are allowed; T1's indexes no longer match its row.
    {"ColumnCountAtTheLimit", [](CheckDb& t) { patchRow(t, CA_KIND_TB, t.t1, 30, [](unsigned char* p) { *p = 252; }); },
     CK_KIND_CATALOGS, 0, {ERR_DBCC_BT_NOCOL, -ERR_DBCC_TB_NOCOL}},
    {"RecordsWithoutSlots",
     [](CheckDb& t) {
         // The slot directory is given the end an empty page would have, while the records remain
         // below it. The check is expected to stop at this.
         t.patchPage(t.pagesOfT1Data().front(), [](unsigned char* pg) { pgPut16(pg, PGO_FSEND, PG_EMPTY_FSEND); });
     },
     CK_KIND_TABLE, 0, {ERR_DBCC_PG_CSFS}, false, ERR_STOP_CHK},
    {"IndexOrderingColumns",
     [](CheckDb& t) { patchRow(t, CA_KIND_BT, t.ix2, 6, [](unsigned char* p) { lePut16(p, 3); }); }, CK_KIND_CATALOGS,
     0, {ERR_DBCC_BT_NCKEY}},
    {"ForeignKeyColumn", [](CheckDb& t) { patchRow(t, CA_KIND_FK, t.fkId(), 56, [](unsigned char* p) { *p = 9; }); },
     CK_KIND_CATALOGS, 0, {ERR_DBCC_FK_FKCOL}},
    {"ChildRowWithoutParentKey", orphanChild, CK_KIND_TABLE, 0, {ERR_DBCC_FK_NO_PKKEY}, true},
    {"FreeByteCount", flipNbFree, CK_KIND_TABLE, 0, {ERR_DBCC_PG_NBFREE}},
    {"OverlappingRecords", overlapSlots, CK_KIND_TABLE, 0, {ERR_DBCC_SL_OVERLAP}},
    {"ColumnKind", badColumnKind, CK_KIND_TABLE, 0, {ERR_DBCC_SL_HDRTYP}},
    {"BlobIdKind", badBlobKind, CK_KIND_TABLE, 0, {ERR_DBCC_BB_TYPE}},
    {"HugeBlobShareCount", [](CheckDb& t) { patchRootFrame(t, [](unsigned char* fr) { lePut32(fr + FRO_SHARE, 0); }); },
     CK_KIND_TABLE, 0, {ERR_DBCC_BB_NSH}},
    {"HugeBlobShareCountByTheBlobFile",
     [](CheckDb& t) { patchRootFrame(t, [](unsigned char* fr) { lePut32(fr + FRO_SHARE, 0); }); }, CK_KIND_FILE, 0,
     {ERR_DBCC_BB_NSH}},
    {"LeafChainCutByTheIndex", cutLeafChain, CK_KIND_INDEX, 0, {ERR_DBCC_PG_LEAF_CHAIN}},
    {"HugeBlobDataFrameOwner",
     [](CheckDb& t) {
         // The first data frame named is the root of another blob.
         ASSERT_GE(t.hugeIds.size(), 2u);
         const OID other = t.hugeIds[1];
         // The first entry of the frame's data list is pointed at the second huge blob's own
         // frame, with slot 0, so a frame of one blob appears to belong to another.
         patchRootFrame(t, [&](unsigned char* fr) { oidEncode(OID{other.pno, other.fno, 0, other.ver}, fr + FRO_DLIST); });
     },
     CK_KIND_TABLE, 0, {ERR_DBCC_BB_INV_OID}},
};
INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });


// A request the check cannot serve answers its code and writes nothing.
TEST_F(CheckDb, BadArgumentsGiveTheirCodes) {
    build();
    restart();
    // Stands in for a version T1 does not have; the last four bytes are also used below to test
    // the error value.
    std::uint8_t stale[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        int code;
        int kind;
        OID obj;
        int room;
        bool noBuffer;
        const std::uint8_t* ver;
        int status;
    } cases[] = {
        {"no buffer", RQ_CHECK_OBJECT, CK_KIND_CATALOGS, OID{}, 10, true, nullptr, ERR_CC_INV_PAR},
        {"no room", RQ_CHECK_OBJECT, CK_KIND_CATALOGS, OID{}, 0, false, nullptr, ERR_CC_INV_PAR},
        {"no object", RQ_CHECK_OBJECT, CK_KIND_TABLE, OID{}, 10, false, nullptr, ERR_CC_INV_PAR},
        {"unknown kind", RQ_CHECK_OBJECT, 99, t1, 10, false, nullptr, ERR_CC_TYPE},
        {"database kind on a row check", RQ_CHECK_CATALOG, CK_KIND_DATABASE, t1, 10, false, nullptr, ERR_CC_TYPE},
        {"stale table version", RQ_CHECK_OBJECT, CK_KIND_TABLE, t1, 10, false, stale, ERR_INV_RID_VER},
        {"no such file", RQ_CHECK_OBJECT, CK_KIND_FILE, OID{3, 0, 30, 0}, 10, false, nullptr, ERR_INV_FL_ID},
        {"no such tablespace", RQ_CHECK_OBJECT, CK_KIND_TS, OID{4, 0, 200, 0}, 10, false, nullptr, ERR_INV_TS_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with a marker and larger than the room any case states, so a write anywhere in it
        // shows up.
        std::vector<unsigned char> buf(64 * CK_RECORD_SIZE, 0xEE);
        clearArgs();
        rb().oidTb = c.obj;
        std::memset(rb().verTb, 0, 8);
        if (c.ver != nullptr) std::memcpy(rb().verTb, c.ver, 8);
        rb().iWord2 = c.kind;
        // Without the row check first the missing row is the answer itself.
        rb().iWord3 = c.status == ERR_INV_FL_ID ? 0 : 1;
        rb().pRec = c.noBuffer ? nullptr : buf.data();
        rb().iRec = c.room;
        rb().szRec = c.noBuffer ? 0 : c.room * CK_RECORD_SIZE;
        EXPECT_EQ(call(c.code, 0), c.status) << rb().msgText;
        EXPECT_EQ(rb().nDone, 0);
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](unsigned char b) { return b == 0xEE; }));
        if (c.status == ERR_INV_RID_VER) {
            // The error value carries the second half of the version that was sent: bytes 5, 6, 7,
            // 8 read little-endian give 0x08070605.
            EXPECT_EQ(rb().errVal1, static_cast<std::int32_t>(leGet32(stale + 4)));
        }
    }
    // A clean check after all of them: the refusals left nothing behind.
    EXPECT_EQ(checkAll().status, 0);
}

// A buffer too small for the findings keeps what fits and says so; the
// byte size given beside the count is never exceeded.
TEST_F(CheckDb, AFullBufferEndsTheCheck) {
    build();
    // The first page goes to an owner that is not T1, so the next line's page list no longer
    // includes it and the free byte counts are changed on the remaining data pages only.
    patchPage(pagesOfT1Data().front(), [](unsigned char* pg) { pgSetOwner(pg, OID{77, 0, 9, 0}); });
    for (std::uint32_t p : pagesOfT1Data()) patchPage(p, [](unsigned char* pg) { pg[PGO_NBFREE] ^= 0x20; });
    restart();
    const Found many = check(RQ_CHECK_OBJECT, CK_KIND_TABLE, t1, 0, 0);
    // Enough findings are needed here for a room of two to be too small in the next check.
    ASSERT_GE(many.nDone, 5) << many.codes();
    const Found two = check(RQ_CHECK_OBJECT, CK_KIND_TABLE, t1, 0, 0, 2);
    EXPECT_EQ(two.status, ERR_OUT_MSG_BUF) << two.codes();
    EXPECT_EQ(two.nDone, 2);
    EXPECT_EQ(two.szUsed, 2 * CK_RECORD_SIZE);
    ASSERT_EQ(two.recs.size(), 2u);
    // The short run must hold the first findings of the long run in the same order, so running out
    // of room only cuts the list off.
    EXPECT_EQ(two.recs[0].code, many.recs[0].code);
    EXPECT_EQ(two.recs[1].code, many.recs[1].code);

    // iRec promises more than szRec holds: szRec bounds the writes.
    std::vector<unsigned char> buf(4 * CK_RECORD_SIZE, 0xEE);
    clearArgs();
    rb().oidTb = t1;
    rb().iWord2 = CK_KIND_TABLE;
    rb().iWord3 = 0;
    rb().pRec = buf.data();
    rb().iRec = 1000;
    rb().szRec = 3 * CK_RECORD_SIZE;
    EXPECT_EQ(call(RQ_CHECK_OBJECT, 0), ERR_OUT_MSG_BUF);
    EXPECT_EQ(rb().nDone, 3);
    EXPECT_TRUE(std::all_of(buf.begin() + 3 * CK_RECORD_SIZE, buf.end(), [](unsigned char b) { return b == 0xEE; }));
}

// The finding record's image: little-endian fields at fixed offsets.
TEST(CheckRecord, HasItsFixedLayout) {
    CheckErrorRecord r{3705, OID{0x01020304, 2, 7, 0x40}, OID{9, 0, 3, 0x80}, CK_PLACE_REC, CK_OBJ_TB, 0x11223344};
    unsigned char b[CK_RECORD_SIZE];
    // The marker fill proves that the encoder writes the two bytes after the kinds as zero and
    // does not skip them.
    std::memset(b, 0xAA, sizeof b);
    ckEncode(r, b);
    const unsigned char want[CK_RECORD_SIZE] = {0x79, 0x0E, 0, 0, 4, 3, 2, 1, 2, 0, 7, 0x40, 9, 0, 0, 0,
                                                0,    0,    3, 0x80, 16, 12, 0, 0, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(b, want, sizeof b), 0);
    const CheckErrorRecord d = ckDecode(b);
    EXPECT_EQ(d.code, r.code);
    EXPECT_TRUE(oidEqual(d.place, r.place));
    EXPECT_TRUE(oidEqual(d.object, r.object));
    EXPECT_EQ(d.placeKind, r.placeKind);
    EXPECT_EQ(d.objKind, r.objKind);
    EXPECT_EQ(d.line, r.line);
}


// Bytes changed at random in used pages of the data file: whatever the
// damage, the checks end with a check result, never a crash or an internal
// error of their own.
TEST_F(CheckDb, RandomDamageNeverCrashes) {
    build();
    // The list is taken once, before any damage, since a flipped bit could change a page's mark or
    // owner and hide it from a later scan.
    std::vector<std::uint32_t> pages = pagesOfT1Data();
    for (const OID& o : {ix1, ix2, t2})
        for (std::uint32_t p : pagesOf(o, 0)) pages.push_back(p);
    ASSERT_FALSE(pages.empty());
    // A fixed nonzero seed makes every run draw the same pages and bits, so a failing round can be
    // repeated. The shift generator below would stay at zero for ever if it started there.
    std::uint32_t x = 2463534242u;
    auto next = [&]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // A full buffer is accepted as a result too, because random damage may give more findings than
    // the 200 records checkAll has room for.
    const std::set<int> results = {0, ERR_FOUND, ERR_OUT_MSG_BUF, ERR_STOP_CHK};
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t p = pages[next() % pages.size()];
        const int n = 1 + static_cast<int>(next() % 4);
        std::vector<std::pair<int, unsigned char>> flips;
        for (int i = 0; i < n; ++i)
            flips.emplace_back(static_cast<int>(next() % 4084), static_cast<unsigned char>(1u << (next() % 8)));
        patchPage(p, [&](unsigned char* pg) {
            for (auto [off, bit] : flips) pg[off] ^= bit;
        });
        // Damage may keep the engine from starting. Such a round is not counted, but its page is
        // still restored below.
        if (db.start(false) == 0) {
            const Found f = checkAll();
            EXPECT_TRUE(results.count(f.status) != 0) << "round " << round << " page " << p << " " << f.codes() << " "
                                                       << rb().msgText;
            for (const CheckErrorRecord& r : f.recs) EXPECT_TRUE(r.code >= 3100 && r.code < 4000) << r.code;
            ++checked;
            // The engine has to be down before the page is patched back on disk.
            db.shutdown();
        }
        // Undo the damage for the next round.
        patchPage(p, [&](unsigned char* pg) {
            // Applying the same masks again reverses them. This also holds when one bit was drawn
            // twice: the pair cancels both times.
            for (auto [off, bit] : flips) pg[off] ^= bit;
        });
    }
    // Guards against a run in which most starts fail and almost nothing is checked.
    EXPECT_GT(checked, 20);
}


// The database check goes from tablespace to tablespace past findings, and
// ends at a stop with the findings written so far.
TEST_F(CheckDb, TheDatabaseCheckGoesOnPastFindingsAndEndsAtAStop) {
    build();
    patchPage(pagesOfT1Data().front(), [](unsigned char* pg) { pg[PGO_NBFREE] ^= 0x10; });
    patchT3Page([](unsigned char* pg) { pg[PGO_NBFREE] ^= 0x10; });
    restart();
    Found f = checkAll(0);
    EXPECT_EQ(f.status, ERR_FOUND) << f.codes();
    // Looks for the free byte finding in one file only. Both damages give the same code, so the
    // file number tells them apart: 0 for T1's page and 2 for T3's.
    auto inFile = [&](const Found& x, std::int16_t fno) {
        return std::any_of(x.recs.begin(), x.recs.end(), [&](const CheckErrorRecord& r) {
            return r.code == ERR_DBCC_PG_NBFREE && r.place.fno == fno;
        });
    };
    EXPECT_TRUE(inFile(f, 0)) << f.codes();
    EXPECT_TRUE(inFile(f, 2)) << f.codes();
    // Stops the engine so that T1's page can be patched a second time; T3's damage stays on disk
    // for the second half.
    db.shutdown();

    // A stop in the system tablespace: the second one is not reached.
    patchPage(pagesOfT1Data().front(), [](unsigned char* pg) { pgPut16(pg, PGO_FSEND, PG_EMPTY_FSEND); });
    restart();
    f = checkAll(0);
    EXPECT_EQ(f.status, ERR_STOP_CHK) << f.codes();
    EXPECT_TRUE(f.has(ERR_DBCC_PG_CSFS)) << f.codes();
    // T3's page is still damaged, so the absence of its finding shows that the check ended before
    // the second tablespace.
    EXPECT_FALSE(inFile(f, 2)) << f.codes();
}

}  // namespace
