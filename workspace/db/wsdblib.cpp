// The binding of libqvut32.so and libqvapi32.so by name. The utility library
// brings the client library in as its own dependency, so the second open
// finds the copy already loaded and the environment that CreateDB allocates
// is the one SQLFreeEnv frees. Neither library is ever unloaded: the
// engine's started databases live inside them until the process ends.
#include "workspace/db/wsdblib.h"

#include <dlfcn.h>

namespace {

// Passes each DbLibrary call on through a function pointer that was looked up by name at run time.
// BoundDbLibrary constructs the one instance, whose Bind opens the libraries and fills the
// pointers through BindOne. The forwarding methods do not test their pointers, so the object may
// be handed out only after Bind has returned true.
class QvutLibrary final : public DbLibrary {
public:
    // Binds every call; false with *error naming what is missing.
    bool Bind(std::string* error);

    RETCODE CreateDB(const char* name, HENV* henv, HDBC* hdbc) override { return createDB_(name, henv, hdbc); }
    RETCODE TerminateDB(HENV* henv, HDBC* hdbc) override { return terminateDB_(henv, hdbc); }
    RETCODE ConnectDB(const char* name, const char* user, const char* password, HENV* henv, HDBC* hdbc) override {
        return connectDB_(name, user, password, henv, hdbc);
    }
    RETCODE DisconnectDB(HENV* henv, HDBC* hdbc) override { return disconnectDB_(henv, hdbc); }
    RETCODE OpenSQL(HDBC hdbc, const char* text, SqlCursor** cursor) override { return openSQL_(hdbc, text, cursor); }
    RETCODE ExecSQL(HDBC hdbc, const char* text, char* oid) override { return execSQL_(hdbc, text, oid); }
    RETCODE GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) override {
        return getRowData_(cursor, count, values, convert);
    }
    RETCODE CloseSQL(SqlCursor** cursor) override { return closeSQL_(cursor); }
    SDWORD GetErrCode() override { return getErrCode_(); }
    const char* GetErrMsg() override { return getErrMsg_(); }
    RETCODE SetParamValue(SqlCursor* cursor, const void* value, SDWORD length) override {
        return setParamValue_(cursor, value, length);
    }
    RETCODE SetParamEnd(SqlCursor* cursor, char* oid) override { return setParamEnd_(cursor, oid); }
    RETCODE SetParamFromFile(SqlCursor* cursor, const char* path) override { return setParamFromFile_(cursor, path); }
    RETCODE RepeatSQL(SqlCursor* cursor) override { return repeatSQL_(cursor); }
    RETCODE MdbConnectDB(OpenDatabase** db, const char* name, const char* user, const char* password,
                         HENV* henv) override {
        return mdbConnectDB_(db, name, user, password, henv);
    }
    RETCODE MdbDisconnectDB(OpenDatabase* db, HENV* henv) override { return mdbDisconnectDB_(db, henv); }
    RETCODE SQLFreeEnv(HENV henv) override { return sqlFreeEnv_(henv); }

private:
    // decltype takes the pointer types from the declared functions without needing them at link
    // time. The leading "::" is required, because inside the class the plain name means the member
    // function.
    decltype(&::CreateDB) createDB_ = nullptr;
    decltype(&::TerminateDB) terminateDB_ = nullptr;
    decltype(&::ConnectDB) connectDB_ = nullptr;
    decltype(&::DisconnectDB) disconnectDB_ = nullptr;
    decltype(&::OpenSQL) openSQL_ = nullptr;
    decltype(&::ExecSQL) execSQL_ = nullptr;
    decltype(&::GetRowData) getRowData_ = nullptr;
    decltype(&::CloseSQL) closeSQL_ = nullptr;
    decltype(&::GetErrCode) getErrCode_ = nullptr;
    decltype(&::GetErrMsg) getErrMsg_ = nullptr;
    decltype(&::SetParamValue) setParamValue_ = nullptr;
    decltype(&::SetParamEnd) setParamEnd_ = nullptr;
    decltype(&::SetParamFromFile) setParamFromFile_ = nullptr;
    decltype(&::RepeatSQL) repeatSQL_ = nullptr;
    decltype(&::MdbConnectDB) mdbConnectDB_ = nullptr;
    decltype(&::MdbDisconnectDB) mdbDisconnectDB_ = nullptr;
    decltype(&::SQLFreeEnv) sqlFreeEnv_ = nullptr;
};

// Stores the address, or null, and notes only the first name not found. The cast hides the real
// type, so nothing checks that name and out belong together; a mismatched pair would compile and
// fail at the call.
template <typename Fn>
bool BindOne(void* lib, const char* name, Fn* out, std::string* missing) {
    *out = reinterpret_cast<Fn>(dlsym(lib, name));
    if (*out == nullptr && missing->empty()) *missing = name;
    return *out != nullptr;
}

bool QvutLibrary::Bind(std::string* error) {
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
    // open instead of a later call. RTLD_LOCAL keeps its symbols out of the global scope, which is
    // why each call is looked up through a handle.
    void* ut = dlopen("libqvut32.so", RTLD_NOW | RTLD_LOCAL);
    // dlerror reports the latest failure and its text may be overwritten by a later dl call, so it
    // is copied into the string at once.
    if (ut == nullptr) {
        *error = dlerror();
        return false;
    }
    void* api = dlopen("libqvapi32.so", RTLD_NOW | RTLD_LOCAL);
    if (api == nullptr) {
        *error = dlerror();
        return false;
    }
    // Stays empty only if all the lookups succeed. They run to the end regardless: with OpenSQL
    // and RepeatSQL both absent, the error is "missing call OpenSQL".
    std::string missing;
    BindOne(ut, "CreateDB", &createDB_, &missing);
    BindOne(ut, "TerminateDB", &terminateDB_, &missing);
    BindOne(ut, "ConnectDB", &connectDB_, &missing);
    BindOne(ut, "DisconnectDB", &disconnectDB_, &missing);
    BindOne(ut, "OpenSQL", &openSQL_, &missing);
    BindOne(ut, "ExecSQL", &execSQL_, &missing);
    BindOne(ut, "GetRowData", &getRowData_, &missing);
    BindOne(ut, "CloseSQL", &closeSQL_, &missing);
    BindOne(ut, "GetErrCode", &getErrCode_, &missing);
    BindOne(ut, "GetErrMsg", &getErrMsg_, &missing);
    BindOne(ut, "SetParamValue", &setParamValue_, &missing);
    BindOne(ut, "SetParamEnd", &setParamEnd_, &missing);
    BindOne(ut, "SetParamFromFile", &setParamFromFile_, &missing);
    BindOne(ut, "RepeatSQL", &repeatSQL_, &missing);
    BindOne(ut, "MdbConnectDB", &mdbConnectDB_, &missing);
    BindOne(ut, "MdbDisconnectDB", &mdbDisconnectDB_, &missing);
    // The one call taken from the client library's handle.
    BindOne(api, "SQLFreeEnv", &sqlFreeEnv_, &missing);
    // Some pointers may be set and others null at this point, so a false result makes the whole
    // object unusable.
    if (!missing.empty()) {
        *error = "missing call " + missing;
        return false;
    }
    return true;
}

}  // namespace

DbLibrary* BoundDbLibrary(std::string* error) {
    struct Binding {
        QvutLibrary lib;
        std::string error;
        bool bound = false;
        // The members are initialized before this body runs, so error is ready to receive the text
        // and bound is false until Bind returns.
        Binding() { bound = lib.Bind(&error); }
    };
    // Constructed once, at the first call, and C++ makes concurrent first callers wait for it. A
    // failure is kept too: later calls do not try again but return null with the same text.
    static Binding binding;
    if (!binding.bound) {
        if (error != nullptr) *error = binding.error;
        return nullptr;
    }
    // The static object owns the library binding; callers must not delete the pointer.
    return &binding.lib;
}
