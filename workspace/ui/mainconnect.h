// The main window's connection to the folder database: the connect with
// its one retry after a clock change, and what the start does when the
// connect fails. The engine is reached through DbConnector, so that tests
// can answer a connect with a chosen error code and use the real engine
// for everything else.
#pragma once

#include <string>

#include "workspace/db/wsdbcall.h"

namespace tessarin {

class DbConnector {
public:
    virtual ~DbConnector() = default;
    virtual RETCODE Connect(DbHandle* db, const std::string& name, const std::string& user,
                            const std::string& password, HENV* env) = 0;
    virtual RETCODE Disconnect(DbHandle db, HENV* env) = 0;
    // The native code of the last failed call.
    virtual SDWORD ErrCode() = 0;
};

// The program's connector: the utility library's MdbConnectDB.
class LibraryConnector final : public DbConnector {
public:
    explicit LibraryConnector(DbLibrary* lib) : lib_(lib) {}
    RETCODE Connect(DbHandle* db, const std::string& name, const std::string& user, const std::string& password,
                    HENV* env) override;
    RETCODE Disconnect(DbHandle db, HENV* env) override;
    SDWORD ErrCode() override;

private:
    DbLibrary* lib_;
};

// The low byte of the connect's answer (0 success).
unsigned char ConnectDatabase(DbConnector& c, DbHandle* db, const std::string& name, const std::string& user,
                              const std::string& password, HENV* env);

// The engine's codes the start tells apart.
inline constexpr SDWORD kErrClockAhead = 11313;  // the journal's clock is ahead of the system's
inline constexpr SDWORD kErrVersion = 20912;      // program and database versions differ
inline constexpr SDWORD kErrVersionOld = 605;

enum class ConnectOutcome {
    Connected,
    VersionMismatch,  // 5014, the program ends
    NeedsRepair,      // 6001, then the recovery wizard
};

// Step 4 of the start: connects; after 11313 writes DB_SMODE = 2 into the
// database's section of qvconfig.ini, tries once more and writes DB_SMODE
// = 1 back whatever the second attempt gives. *code receives the native
// code of the failure that decided (0 when connected).
ConnectOutcome ConnectForStart(DbConnector& c, DbHandle* db, const std::string& name, const std::string& user,
                               const std::string& password, HENV* env, SDWORD* code = nullptr);

}  // namespace tessarin
