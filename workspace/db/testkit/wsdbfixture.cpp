// The folder database of the tests on the real engine.
#include "workspace/db/testkit/wsdbfixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "dbutil/include/qvut.h"
#include "workspace/db/wsprofile.h"
#include "workspace/db/wsschema.h"

// Builds a working database in a temporary directory and takes it down again. The constructor
// writes the configuration, creates and terminates the database, then connects and adds the
// tables, stopping at the first failure, which error_ keeps. created_ and down_ record whether a
// shutdown is still owed, and the destructor acts on them. session_.db is non-null just while
// connected, which makes Connect and Disconnect harmless to repeat.
WsDbFixture::WsDbFixture() : WsDbFixture(Config{}) {}

WsDbFixture::WsDbFixture(Config config) : config_(std::move(config)) {
    std::string why;
    session_.lib = BoundDbLibrary(&why);
    session_.sink = &sink_;
    // The reason comes from why, as LastError would dereference the null library.
    if (session_.lib == nullptr) {
        Fail("the libraries are not bound: " + why);
        return;
    }
    foDir_ = dir() + "/" + config_.foDir + "/";
    session_.tempPath = dir() + "/Tmp/";
    // mkdir makes a single level and fails on an existing directory, so foDir must be one new
    // name.
    if (mkdir(foDir_.c_str(), 0700) != 0 || mkdir(session_.tempPath.c_str(), 0700) != 0) {
        Fail("no directories");
        return;
    }
    std::ostringstream section;
    section << "[" << config_.name << "]\n"
            << "DB_DBDIR = " << dir() << "\n"
            << "DB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n"
            << "DB_FODIR = " << dir() << "/" << config_.foDir << "\n";
    if (!config_.usrFo.empty()) section << "DB_USRFO = " << config_.usrFo << "\n";
    Write("qvconfig.ini", section.str());

    HENV env = nullptr;
    HDBC hdbc = nullptr;
    if (lib().CreateDB(config_.name.c_str(), &env, &hdbc) != 0) {
        Fail("CreateDB: " + LastError());
        return;
    }
    // Set before TerminateDB, so that the destructor still shuts the database down if a later step
    // fails.
    created_ = true;
    const RETCODE rc = lib().TerminateDB(&env, &hdbc);
    lib().SQLFreeEnv(env);
    if (rc != 0) {
        Fail("TerminateDB: " + LastError());
        return;
    }
    if (!Connect()) return;
    if (config_.tables) {
        // Order matters: the last statement alters the Folder table made by the first.
        for (const char* text : {kCreateFolderTable, kCreateMediaDataTable, "alter table Folder add index float"}) {
            if (DbExec(session_, text) != 0) {
                Fail(std::string(text) + ": " + LastError());
                return;
            }
        }
    }
}

WsDbFixture::~WsDbFixture() {
    // Runs while win_ still exists, since members are destroyed after this body.
    if (created_ && !down_) Shutdown();
}

// Returns false so that callers can report and return in one expression.
bool WsDbFixture::Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

std::string WsDbFixture::LastError() {
    return std::to_string(lib().GetErrCode()) + " " + lib().GetErrMsg();
}

std::string WsDbFixture::Write(const std::string& name, const std::string& content) const {
    const std::string path = dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

std::string WsDbFixture::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool WsDbFixture::Disconnect() {
    if (session_.db == nullptr) return true;
    const RETCODE rc = lib().MdbDisconnectDB(session_.db, &env_);
    // Cleared even after a failure, so a second Disconnect does nothing and returns true.
    session_.db = nullptr;
    return rc == 0 || Fail("MdbDisconnectDB: " + LastError());
}

bool WsDbFixture::Connect() {
    if (session_.lib == nullptr) return false;
    if (session_.db != nullptr) return true;
    // Cleared before the attempt, so even a failed connect is followed by a shutdown in the
    // destructor.
    down_ = false;
    if (lib().MdbConnectDB(&session_.db, config_.name.c_str(), "SYSADM", "", &env_) != 0) {
        session_.db = nullptr;
        return Fail("MdbConnectDB: " + LastError());
    }
    return true;
}

bool WsDbFixture::Shutdown() {
    if (session_.lib == nullptr || !created_) return false;
    bool ok = Disconnect();
    // Set whatever follows, so the destructor does not try a second time.
    down_ = true;
    // A plain connection of its own, shut down at its disconnect.
    HENV env = nullptr;
    HDBC hdbc = nullptr;
    if (ConnectDB(config_.name.c_str(), "SYSADM", "", &env, &hdbc) == 0) {
        // TerminateDB stands first so that it runs even when the disconnect failed and ok is
        // already false.
        ok = TerminateDB(&env, &hdbc) == 0 && ok;
    } else {
        ok = false;
    }
    if (env != nullptr) ::SQLFreeEnv(env);
    return ok;
}

bool WsDbFixture::SetKey(const std::string& key, const std::string& value) {
    return WriteProfileKey(configFile(), config_.name, key, value);
}
