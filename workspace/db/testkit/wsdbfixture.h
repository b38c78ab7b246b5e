// A folder database on the real engine for tests: a temporary Windows
// directory (QV_WINDIR, restored afterwards) whose qvconfig.ini holds the
// section of a new database, created the way the data-recovery wizard
// creates one (CreateDB, TerminateDB, SQLFreeEnv through the program's
// binding of the libraries), then connected with MdbConnectDB as SYSADM
// and, unless asked otherwise, given the tables Folder (with its index
// column) and MediaData. The session's messages go to a recording sink and
// its TempPath is a private directory inside the Windows directory. At the
// end the database is shut down, so that the next fixture starts afresh.
//
// Tests that need the engine build one per test:
//   WsDbFixture db;
//   ASSERT_EQ(db.error(), "");
//   InsertFolderRow(db.session(), ...);
#pragma once
#include <memory>
#include <string>

#include "testutil/tutempdir.h"
#include "workspace/db/testkit/wsdbfake.h"
#include "workspace/db/wsdbcall.h"

class WsDbFixture {
public:
    struct Config {
        std::string name = "ochrel";
        // DB_FODIR below the Windows directory; letter case matters on
        // Linux, so the default mixes it.
        std::string foDir = "FileObjects";
        // DB_USRFO; empty leaves the key out.
        std::string usrFo = "1";
        // Folder (with index) and MediaData.
        bool tables = true;
    };

    WsDbFixture();
    explicit WsDbFixture(Config config);
    ~WsDbFixture();
    WsDbFixture(const WsDbFixture&) = delete;
    WsDbFixture& operator=(const WsDbFixture&) = delete;

    // Empty when all went well; else what failed first.
    const std::string& error() const { return error_; }
    DbSession& session() { return session_; }
    RecordingSink& sink() { return sink_; }
    DbLibrary& lib() { return *session_.lib; }

    // The Windows directory (no trailing "/"), DB_FODIR and TempPath (each
    // with a trailing "/"), and qvconfig.ini.
    std::string dir() const { return win_.dir().path(); }
    std::string foDir() const { return foDir_; }
    std::string tempPath() const { return session_.tempPath; }
    std::string configFile() const { return dir() + "/qvconfig.ini"; }
    // Writes a file into the Windows directory; its path.
    std::string Write(const std::string& name, const std::string& content) const;
    // The whole content of a file ("" when missing).
    static std::string Read(const std::string& path);

    // MdbDisconnectDB; the database stays started.
    bool Disconnect();
    // MdbConnectDB with the fixture's name, SYSADM and the empty password.
    bool Connect();
    // Disconnects and shuts the database down: the next Connect starts it
    // again and reads the section afresh.
    bool Shutdown();
    // Writes "key = value" into the database's section.
    bool SetKey(const std::string& key, const std::string& value);
    // The native code and text of the library's last failure.
    std::string LastError();

private:
    bool Fail(const std::string& what);

    Config config_;
    TuWinDirScope win_;
    RecordingSink sink_;
    DbSession session_;
    HENV env_ = nullptr;
    std::string foDir_;
    std::string error_;
    bool created_ = false;  // the database exists and may be started
    bool down_ = false;     // shut down since the last Connect
};
