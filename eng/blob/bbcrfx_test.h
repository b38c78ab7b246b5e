// What the crash tests of long values share: a session over a crash
// point's database through the engine's entry (tables, puts in pieces,
// reads, drops), and the setup that makes the table and notes it in a file
// for the workload and the check. Header-only.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/ca/cacat.h"
#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "testutil/tucrash.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace bbcrash {

constexpr int kCreateTable = 24;
constexpr int kCheckpoint = 6;
constexpr int kFoColumns = 0x20;

inline std::string idText(const OID& o) {
    return std::to_string(o.pno) + " " + std::to_string(o.fno) + " " + std::to_string(o.slo) + " " + std::to_string(o.ver);
}
inline OID idOf(std::istringstream& in) {
    unsigned pno = 0;
    int fno = 0, slo = 0, ver = 0;
    in >> pno >> fno >> slo >> ver;
    return OID{pno, static_cast<std::int16_t>(fno), static_cast<std::uint8_t>(slo), static_cast<std::uint8_t>(ver)};
}

// A session over the database of a crash point, through the engine's entry.
class Session {
public:
    explicit Session(const std::string& dir, const std::string& extra = "")
        : db_("FODB", "DB_BBFSZ = 60\nDB_FODIR = " + dir + "/fo\n" + extra, dir) {}

    TuDb& db() { return db_; }
    RB& rb() { return db_.rb(); }
    std::string where(const char* what, int rc) {
        return std::string(what) + " " + std::to_string(rc) + " " + rb().msgText + " at " + rb().errFile + ":" +
               std::to_string(rb().errLine);
    }
    int call(int code, std::int32_t iWord1 = 0) {
        rb().stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        return db_.call(code, iWord1);
    }
    void clearArgs() { TuDb::clearArgs(rb()); }
    void onTable(const OID& tb, const std::uint8_t ver[8]) {
        rb().oidTb = tb;
        std::memcpy(rb().verTb, ver, 8);
    }
    // A table whose long values may be file objects, committed.
    int makeTable(OID* tb, std::uint8_t ver[8]) {
        clearArgs();
        rb().iWord2 = 1 | kFoColumns;
        rb().iWord3 = 0;
        rb().nCol = 2;
        rb().iRec = 0;
        oidEncode(CA_SYSTEM_TS, rb().oidNew);
        int rc = call(kCreateTable, 100);
        if (rc != 0) return rc;
        *tb = rb().oidTb;
        std::memcpy(ver, rb().verTb, 8);
        return call(RQ_COMMIT);
    }
    // Request 49 in pieces (file flag as asked), then the put id kept.
    int put(const std::vector<unsigned char>& v, int fileFlag, OID* id) {
        constexpr std::size_t kPiece = 40000;
        *id = OID{};
        std::int32_t putId = 0;
        std::size_t at = 0;
        do {
            const std::size_t k = std::min(kPiece, v.size() - at);
            clearArgs();
            rb().oidRec = *id;
            rb().iWord2 = putId;
            rb().pRec = const_cast<unsigned char*>(v.data() + at);
            rb().szRec = static_cast<std::int32_t>(k);
            const int flags = fileFlag | (at == 0 ? BB_PIECE_FIRST : BB_PIECE_NEXT) | (at + k == v.size() ? BB_PIECE_LAST : 0);
            int rc = call(RQ_BLOB_PUT, flags);
            if (rc >= 100) return rc;
            *id = rb().oidRec;
            putId = rb().iWord2;
            at += k;
        } while (at < v.size());
        clearArgs();
        rb().iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    // The path of a file object (request 48, option 4).
    int path(const OID& id, std::string* out) {
        char buf[80] = {};
        clearArgs();
        rb().oidRec = id;
        rb().iWord2 = 0;
        rb().iWord3 = 0;
        rb().pRec = buf;
        rb().szRec = sizeof buf;
        int rc = call(RQ_BLOB_GET, BB_GET_NAME);
        *out = std::string(buf, strnlen(buf, sizeof buf));
        return rc;
    }
    // A whole value read back in pieces, its read block released after.
    int read(const OID& id, std::size_t size, std::vector<unsigned char>* out) {
        constexpr std::int32_t kChunk = 30000;
        out->clear();
        std::int32_t ctl = 0;
        int rc = 0;
        for (;;) {
            std::vector<unsigned char> buf(kChunk);
            clearArgs();
            rb().oidRec = id;
            rb().iWord2 = static_cast<std::int32_t>(out->size());
            rb().iWord3 = ctl;
            rb().pRec = buf.data();
            rb().szRec = kChunk;
            rc = call(RQ_BLOB_GET, 1);
            if (rc >= 100) break;
            ctl = rb().iWord3;
            if (rb().szUsed <= 0) break;
            out->insert(out->end(), buf.begin(), buf.begin() + rb().szUsed);
            if (out->size() >= size + 1) break;
        }
        if (ctl > 0) {
            clearArgs();
            rb().iWord2 = BB_CLOSE_READ;
            call(RQ_BLOB_CLOSE, ctl);
        }
        return rc >= 100 ? rc : 0;
    }
    // Request 51 in pieces of at most piece bytes; the id may change (a
    // shared value is copied first).
    int append(const std::vector<unsigned char>& v, std::size_t piece, OID* id) {
        std::int32_t putId = 0;
        std::size_t at = 0;
        do {
            const std::size_t k = std::min(piece, v.size() - at);
            clearArgs();
            rb().oidRec = *id;
            rb().iWord2 = putId;
            rb().pRec = const_cast<unsigned char*>(v.data() + at);
            rb().szRec = static_cast<std::int32_t>(k);
            const int flags = (at == 0 ? BB_PIECE_FIRST : BB_PIECE_NEXT) | (at + k == v.size() ? BB_PIECE_LAST : 0);
            int rc = call(RQ_BLOB_APPEND, flags);
            if (rc >= 100) return rc;
            *id = rb().oidRec;
            putId = rb().iWord2;
            at += k;
        } while (at < v.size());
        clearArgs();
        rb().iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    int drop(const OID& id) {
        clearArgs();
        rb().oidRec = id;
        return call(RQ_BLOB_DELETE);
    }

private:
    TuDb db_;
};

inline std::string hex8(const std::uint8_t v[8]) {
    char b[17];
    for (int i = 0; i < 8; ++i) std::snprintf(b + 2 * i, 3, "%02x", v[i]);
    return std::string(b, 16);
}

inline std::string setupTable(TuCrashCtx& ctx, const std::string& extra) {
    ::mkdir(ctx.file("fo").c_str(), 0700);
    Session s(ctx.dir, extra);
    int rc = s.db().start(true);
    if (rc != 0) return s.where("create", rc);
    OID tb{};
    std::uint8_t ver[8] = {};
    rc = s.makeTable(&tb, ver);
    if (rc != 0) return s.where("table", rc);
    // The workload and the check find the table here (notes reach only the check).
    FILE* f = std::fopen(ctx.file("table.txt").c_str(), "w");
    if (f == nullptr) return "table.txt";
    std::fprintf(f, "%s %s\n", idText(tb).c_str(), hex8(ver).c_str());
    std::fclose(f);
    rc = s.db().shutdown();
    return rc == 0 ? "" : s.where("shutdown", rc);
}

// The table the setup made.
inline bool tableOf(const TuCrashCtx& ctx, OID* tb, std::uint8_t ver[8]) {
    FILE* f = std::fopen(ctx.file("table.txt").c_str(), "r");
    if (f == nullptr) return false;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    std::istringstream in(line);
    *tb = idOf(in);
    std::string h;
    in >> h;
    if (h.size() != 16) return false;
    for (int i = 0; i < 8; ++i) ver[i] = static_cast<std::uint8_t>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
    return true;
}

}  // namespace bbcrash
