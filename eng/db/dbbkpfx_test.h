// A session of database BKP driven through the engine's entry as the SQL
// engine drives it: start (with creation or a roll-over mode), requests,
// request 3 with saved journal files, a table of a serial, a key and an
// optional text, and the keys read back through a table scan. Every step
// answers the request's status, so that a crash workload can use it as
// well as a test. Header-only, for the tests of the backup requests.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "eng/ca/cacat.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbcreate.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "eng/jn/jnctl.h"
#include "ut/src/utpdtext.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

class BkSession {
public:
    static constexpr int kCreateTable = 24;
    static constexpr int kTableScan = 21;
    static constexpr int kFetch = 41;

    RB rb{};
    OID tb{};
    std::uint8_t ver[8]{};

    std::string where() const {
        return std::string(rb.msgText) + " at " + rb.errFile + ":" + std::to_string(rb.errLine);
    }
    static void name(RB& r) {
        static char buf[32];
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, "BKP", 3);
        std::memcpy(buf + 4, "SYSTEM", 7);
        r.pRec = buf;
        r.szRec = 4 + 8;
    }
    int start(bool create, std::int32_t rollMode = 0) {
        rb = RB{};
        rb.mark = RB_MARK;
        rb.code = RQ_START;
        name(rb);
        rb.iWord1 = create ? DB_START_CREATE : 0;
        rb.iWord2 = -1;
        rb.iWord3 = rollMode;
        db_call1(&rb);
        return rb.status;
    }
    int call(int code, std::int32_t iWord1 = 0) {
        rb.code = code;
        rb.iWord1 = iWord1;
        rb.stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        if (db_call1(&rb) != 0) return -1;
        return rb.status;
    }
    // Request 3 with the saved files (each in an 80-byte area).
    int rollover(std::int32_t mode, const std::vector<std::string>& files) {
        areas_.assign(JN_MAX_FILES * JN_NAME_MAX, '\0');
        for (std::size_t i = 0; i < files.size() && i < JN_MAX_FILES; ++i) {
            const std::size_t n = std::min<std::size_t>(files[i].size(), JN_NAME_MAX);
            std::memcpy(areas_.data() + i * JN_NAME_MAX, files[i].data(), n);
        }
        clearArgs();
        name(rb);
        rb.iWord3 = mode;
        rb.iRec = static_cast<std::int32_t>(files.size());
        rb.pCol = areas_.data();
        rb.szCol = static_cast<std::int32_t>(areas_.size());
        return call(RQ_ROLLOVER);
    }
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
    void onTable() {
        rb.oidTb = tb;
        std::memcpy(rb.verTb, ver, 8);
    }
    // A table of a serial and a key (and a text with cols 3), committed.
    int createTable(int cols = 2) {
        clearArgs();
        rb.iWord2 = 1;
        rb.iWord3 = 1;
        rb.nCol = cols;
        rb.iRec = 1;
        oidEncode(CA_SYSTEM_TS, rb.oidNew);
        int rc = call(kCreateTable, 100);
        if (rc != 0) return rc;
        tb = rb.oidTb;
        std::memcpy(ver, rb.verTb, 8);
        return call(RQ_COMMIT);
    }
    // A row; with text bytes a third column of that many bytes.
    int insert(std::int32_t key, int text = 0) {
        unsigned char dh[6];
        std::vector<unsigned char> data(4 + static_cast<std::size_t>(text), static_cast<unsigned char>('a' + key % 26));
        lePut16(dh, VK_NULL);
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_INT | 4));
        lePut16(dh + 4, static_cast<std::uint16_t>(VK_CHAR | text));
        lePut32(data.data(), static_cast<std::uint32_t>(key));
        clearArgs();
        onTable();
        rb.oidRec = OID{};
        rb.iRec = 1;
        rb.nCol = text > 0 ? 3 : 2;
        rb.pDh = dh;
        rb.szDh = text > 0 ? 6 : 4;
        rb.pRec = data.data();
        rb.szRec = static_cast<std::int32_t>(data.size());
        int rc = call(RQ_INSERT);
        clearArgs();
        return rc;
    }
    // Every key of the table, in order, and their rows' OIDs when asked; the
    // scan's last status (41 at its end).
    int readKeys(std::vector<std::int32_t>* out, std::vector<std::pair<std::int32_t, OID>>* rows = nullptr) {
        out->clear();
        std::vector<std::uint64_t> pred(512);
        std::int16_t len = 0;
        int rc = utGetPred("#2 >= 0", pred.data(), static_cast<std::int32_t>(pred.size() * 8), &len, 0, 0, nullptr, 6);
        if (rc != 0) return rc;
        std::uint8_t proj[2] = {1, 2};
        clearArgs();
        onTable();
        rb.iWord2 = kTableScan;
        rb.pPred = pred.data();
        rb.szPred = len;
        rb.nCol = 2;
        rb.pCol = proj;
        rb.szCol = 2;
        rb.iRec = 0;
        rc = call(RQ_SCAN_OPEN, 0);
        if (rc != 0) return rc;
        constexpr int kBatch = 64;
        std::vector<unsigned char> oids(kBatch * 8), dh(kBatch * 4), recs(kBatch * 8);
        for (int guard = 0; guard < 1000; ++guard) {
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
            for (int i = 0; i < rb.nDone; ++i) {
                out->push_back(static_cast<std::int32_t>(leGet32(recs.data() + 8 * i + 4)));
                if (rows != nullptr) rows->emplace_back(out->back(), oidDecode(oids.data() + 8 * i));
            }
            if (rc != 0) break;
        }
        clearArgs();
        std::sort(out->begin(), out->end());
        return rc;
    }

private:
    std::vector<char> areas_;
};

// What went wrong, with the status and where the engine said it.
inline std::string bkFail(const BkSession& s, const std::string& what) {
    return what + ": " + std::to_string(s.rb.status) + " " + s.where();
}

// The table's id and version, kept in a file beside the database across a
// crash.
inline bool bkSaveTable(const std::string& path, const BkSession& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(&s.tb, sizeof s.tb, 1, f) == 1 && std::fwrite(s.ver, sizeof s.ver, 1, f) == 1;
    std::fclose(f);
    return ok;
}
inline bool bkLoadTable(const std::string& path, BkSession& s) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = std::fread(&s.tb, sizeof s.tb, 1, f) == 1 && std::fread(s.ver, sizeof s.ver, 1, f) == 1;
    std::fclose(f);
    return ok;
}
