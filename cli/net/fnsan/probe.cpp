// The in-process connect as clang's -fsanitize=function checks it: the
// transport (built with the check) loads an engine library whose three entry
// points are built with the check as well, creates a database through the
// login, runs a commit and logs out with a shutdown. A call through a
// pointer whose type differs from the function it reaches stops the
// program. Exit 0 when every step answered as it should.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/net/netmul.h"
#include "plat/plmsgbox.h"

namespace {

int quietBox(const char*, const char*, unsigned) { return PL_IDOK; }

int fail(const char* step, int code) {
    std::fprintf(stderr, "fnsan probe: %s answered %d\n", step, code);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: probe ENGINE_LIBRARY DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[2];
    std::FILE* f = std::fopen((dir + "/qvconfig.ini").c_str(), "w");
    if (f == nullptr) return fail("the configuration file", -1);
    std::fprintf(f, "[FNSAN]\nDB_DBDIR = %s\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n",
                 dir.c_str());
    std::fclose(f);
    setenv("QV_WINDIR", dir.c_str(), 1);
    plSetMessageBoxHook(quietBox);
    netmulSetEngineLibrary(argv[1]);

    MessageBlock mb;
    netInitBlock(&mb);
    std::int32_t session = 0;
    int rc = netmulConnect(&mb, "FNSAN", "SYSADM", "", &session, NET_CONNECT_CREATE);
    if (rc >= NET_CODE_FAILURE || rc < 0) return fail("the login", rc);
    RequestHeader commit = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, session, 0);
    if ((rc = netmulPut(&mb, &commit, nullptr, sizeof commit)) != 0 || (rc = netmulFlush(&mb)) != 0)
        return fail("the commit's transport", rc);
    ReplyHeader reply{};
    if ((rc = netmulGet(&mb, &reply, nullptr, sizeof reply)) != 0) return fail("the commit's reply", rc);
    if (reply.code != 0) return fail("the commit", reply.code);
    if ((rc = netmulDisconnect(&mb, session, 1)) != 0) return fail("the logout", rc);
    if (netmulLiveSessions() != 0) return fail("the session count", netmulLiveSessions());
    std::puts("fnsan probe: connect, commit and logout passed the function type checks");
    return 0;
}
