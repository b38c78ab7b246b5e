// A database in a temporary Windows directory, driven through the storage
// engine's entry as the SQL engine drives it: a configuration section of
// small files, the start (with creation), requests on the connection, and
// what the tests read back (system page bytes, records of a page, virtual
// system table rows). Header-only, so that it links with the engine library
// of the test that uses it.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/db/dbvt.h"
#include "eng/itt/itt.h"
#include "plat/plfile.h"
#include "testutil/tutempdir.h"

class TuDb {
public:
    // name: the database (section) name; extra: more lines of its section.
    explicit TuDb(std::string name = "DEMO", const std::string& extra = "") : name_(std::move(name)) {
        dir_ = win_.dir().path();
        dbLifeInstall();
        configure(extra);
    }
    // The same in a directory of the caller's (a crash point's, say), which
    // also becomes the Windows directory.
    TuDb(std::string name, const std::string& extra, const std::string& dir) : name_(std::move(name)), dir_(dir) {
        ::setenv("QV_WINDIR", dir_.c_str(), 1);
        dbLifeInstall();
        configure(extra);
    }
    ~TuDb() {
        if (rb_.act != nullptr) shutdown();
    }

    // Writes the section (replacing the whole file's content for this name).
    void configure(const std::string& extra) {
        std::string text = "[" + name_ + "]\nDB_DBDIR = " + dir_ +
                           "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n" + extra + "\n";
        config_ = text;
        writeConfig();
    }
    // Adds the section of another database to the same file.
    void addSection(const std::string& name) {
        others_ += "[" + name + "]\nDB_DBDIR = " + dir_ +
                   "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 15\nDB_NJNLB = 16\nDB_NTRAN = 2\n";
        writeConfig();
    }

    // Request 1 (create: start option 25) for the database name, user and
    // lock time-out; the request's status.
    int start(bool create, const char* user = "SYSTEM", std::int32_t timeout = -1) {
        return startAs(rb_, name_, create, user, timeout);
    }
    static int startAs(RB& rb, const std::string& name, bool create, const char* user = "SYSTEM",
                       std::int32_t timeout = -1) {
        rb = RB{};
        rb.mark = RB_MARK;
        rb.code = RQ_START;
        setName(rb, name, user);
        rb.iWord1 = create ? DB_START_CREATE : 0;
        rb.iWord2 = timeout;
        db_call1(&rb);
        return rb.status;
    }
    // Request 5 on a block of its own.
    int connect(RB& rb, const char* user, std::int32_t timeout = -1) {
        rb = RB{};
        rb.mark = RB_MARK;
        rb.code = RQ_CONNECT;
        setName(rb, name_, user);
        rb.iWord2 = timeout;
        db_call1(&rb);
        return rb.status;
    }
    // A request on the connection; its status.
    int call(int code, std::int32_t iWord1 = 0) { return callOn(rb_, code, iWord1); }
    static int callOn(RB& rb, int code, std::int32_t iWord1 = 0) {
        rb.code = code;
        rb.iWord1 = iWord1;
        if (db_call1(&rb) != 0 && rb.status == 0) return -1;
        return rb.status;
    }
    int shutdown() { return call(RQ_SHUTDOWN); }
    // Forgets the connection without a shutdown: the files stay as a crash
    // of the process would leave them.
    void abandon() { rb_.act = nullptr; }

    RB& rb() { return rb_; }
    db_act* act() { return rb_.act; }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& n) const { return dir_ + "/" + n; }
    std::string dataFile() const { return file(name_ + ".DB"); }
    std::string blobFile() const { return file(name_ + ".BB"); }
    const std::string& name() const { return name_; }

    // Page pno of the data file as it is on disk.
    std::vector<unsigned char> rawPage(std::uint32_t pno) const {
        std::vector<unsigned char> b(4096, 0);
        PlFile f = PL_NO_FILE;
        if (plFileOpen(dataFile().c_str(), PL_OPEN_READ, &f) != 0) return b;
        std::size_t done = 0;
        plFileRead(f, b.data(), b.size(), static_cast<std::int64_t>(pno) * 4096, &done);
        plFileClose(f);
        return b;
    }
    // Whether bytes occur anywhere in page pno on disk.
    bool pageHolds(std::uint32_t pno, const std::string& bytes) const {
        auto b = rawPage(pno);
        return std::search(b.begin(), b.end(), bytes.begin(), bytes.end()) != b.end();
    }

    // The rows of a virtual system table (slot 1-4), each as its directory
    // and values; the status of the open.
    struct Row {
        std::vector<std::uint16_t> dir;
        std::vector<unsigned char> rec;  // the record: directory, then values
    };
    int virtualRows(int slot, std::vector<Row>* rows) {
        rows->clear();
        RB& rb = rb_;
        rb.oidTb = OID{0, 0, static_cast<std::uint8_t>(slot), 0};
        int rc = dbVtOpen(rb.act);
        if (rc != 0) return rc;
        IttCb* cb = nullptr;
        OID id = rb.oidTb;
        if ((rc = ittFind(rb.act, id, &cb)) != 0) return rc;
        IttScan* sc = nullptr;
        if ((rc = ittScanOpen(rb.act, cb, &sc)) != 0) return rc;
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        OID rid{};
        while (ittScanNext(rb.act, sc, &dir, &base, &rid) == 0) {
            Row r;
            const int dl = dir[0] | (dir[1] << 8);
            for (int i = 0; i < dl / 2; ++i) r.dir.push_back(static_cast<std::uint16_t>(dir[2 * i] | (dir[2 * i + 1] << 8)));
            const int end = r.dir.back() & 0xFFF;
            r.rec.assign(base, base + end);
            rows->push_back(r);
        }
        ittScanClose(rb.act, sc);
        return ittDrop(rb.act, id);
    }

private:
    void writeConfig() {
        FILE* f = std::fopen(file("qvconfig.ini").c_str(), "w");
        if (f == nullptr) return;
        std::fputs((config_ + others_).c_str(), f);
        std::fclose(f);
    }
    static void setName(RB& rb, const std::string& name, const char* user) {
        static thread_local char buf[128];
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, name.c_str(), name.size());
        std::size_t n = std::strlen(user);
        std::memcpy(buf + name.size() + 1, user, n < 8 ? n + 1 : 8);
        rb.pRec = buf;
        rb.szRec = static_cast<std::int32_t>(name.size() + 1 + 8);
    }

    TuWinDirScope win_;
    std::string name_;
    std::string dir_;
    std::string config_;
    std::string others_;
    RB rb_{};
};
