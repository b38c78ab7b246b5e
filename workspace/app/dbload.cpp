/*
 * Loads the two database libraries at run time and fills a table of function pointers from them by
 * symbol name. Each library is looked for in the program's own folder first, and every failure
 * puts its reason into the error string. The handles are not closed, since the bound pointers are
 * valid only while the libraries stay loaded.
 */
#include "workspace/app/dbload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace tessarin {

namespace {

// A library from the program's folder when it is there, else by its name
// through the program's run path.
void* openLibrary(const char* name, QString* error) {
    const QString beside = ProgramLibDir() + QLatin1Char('/') + QLatin1String(name);
    void* h = nullptr;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // one library's symbols from serving others loaded later.
    if (QFile::exists(beside)) h = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) *error = QStringLiteral("cannot load %1: %2").arg(QLatin1String(name), QString::fromLocal8Bit(dlerror()));
    return h;
}

template <typename F>
bool bind(void* lib, const char* name, F* out, QString* error) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    if (*out == nullptr) *error = QStringLiteral("missing entry %1").arg(QLatin1String(name));
    return *out != nullptr;
}

}  // namespace

QString ProgramLibDir() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")); }

bool LoadDbCalls(DbCalls* c, QString* error) {
    void* api = openLibrary("libqvapi32.so", error);
    if (api == nullptr) return false;
    void* ut = openLibrary("libqvut32.so", error);
    if (ut == nullptr) return false;
    // The chain stops at the first missing entry, so error names that one and later pointers are
    // left unset; use the table only after true.
    return bind(ut, "CreateDB", &c->CreateDB, error) && bind(ut, "TerminateDB", &c->TerminateDB, error) &&
           bind(ut, "MdbConnectDB", &c->MdbConnectDB, error) && bind(ut, "MdbDisconnectDB", &c->MdbDisconnectDB, error) &&
           bind(ut, "ExecSQL", &c->ExecSQL, error) && bind(ut, "GetErrCode", &c->GetErrCode, error) &&
           bind(ut, "GetErrMsg", &c->GetErrMsg, error) && bind(api, "SQLFreeEnv", &c->SQLFreeEnv, error);
}

}  // namespace tessarin
