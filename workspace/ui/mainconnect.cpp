// The connect of the start and its retry after a clock change.
#include "workspace/ui/mainconnect.h"

#include "workspace/db/wsprofile.h"

namespace tessarin {

RETCODE LibraryConnector::Connect(DbHandle* db, const std::string& name, const std::string& user,
                                  const std::string& password, HENV* env) {
    if (lib_ == nullptr) return -1;
    return lib_->MdbConnectDB(db, name.c_str(), user.c_str(), password.c_str(), env);
}

RETCODE LibraryConnector::Disconnect(DbHandle db, HENV* env) {
    if (lib_ == nullptr) return -1;
    return lib_->MdbDisconnectDB(db, env);
}

SDWORD LibraryConnector::ErrCode() { return lib_ != nullptr ? lib_->GetErrCode() : -1; }

unsigned char ConnectDatabase(DbConnector& c, DbHandle* db, const std::string& name, const std::string& user,
                              const std::string& password, HENV* env) {
    const RETCODE rc = c.Connect(db, name, user, password, env);
    // A success without an entry is no connection the program can use.
    if (rc == 0 && *db == nullptr) return 0xff;
    return static_cast<unsigned char>(rc & 0xff);
}

ConnectOutcome ConnectForStart(DbConnector& c, DbHandle* db, const std::string& name, const std::string& user,
                               const std::string& password, HENV* env, SDWORD* code) {
    if (code != nullptr) *code = 0;
    if (ConnectDatabase(c, db, name, user, password, env) == 0) return ConnectOutcome::Connected;
    *db = nullptr;
    SDWORD err = c.ErrCode();
    if (err == kErrClockAhead) {
        // Start mode 2 lets the engine accept a journal written "in the
        // future"; it must not stay on, or every later start would skip
        // the check.
        const std::string file = QvConfigPath();
        WriteProfileKey(file, name, "DB_SMODE", "2");
        const unsigned char again = ConnectDatabase(c, db, name, user, password, env);
        if (again != 0) err = c.ErrCode();
        WriteProfileKey(file, name, "DB_SMODE", "1");
        if (again == 0) return ConnectOutcome::Connected;
        *db = nullptr;
        // A failed retry goes to the wizard whatever it answered.
        if (code != nullptr) *code = err;
        return ConnectOutcome::NeedsRepair;
    }
    if (code != nullptr) *code = err;
    if (err == kErrVersion || err == kErrVersionOld) return ConnectOutcome::VersionMismatch;
    return ConnectOutcome::NeedsRepair;
}

}  // namespace tessarin
