// qvserver: the stand-in database server program. It listens on 127.0.0.1
// unless --listen names another address (logins travel in the clear, so the
// default keeps them on this machine), prints the port it listens on as its
// first line, serves connections through the SQL engine library it is linked
// against, and stops cleanly on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>

#include "tools/qvsrv.h"
#include "tools/qvsvengine.h"

namespace {

QvsServer* gServer = nullptr;

void onSignal(int) {
    if (gServer != nullptr) qvsRequestStop(gServer);
}

}  // namespace

int main(int argc, char** argv) {
    QvsOptions options = qvsDefaultOptions();
    char err[200];
    if (qvsParseArgs(argc, argv, &options, err, sizeof err) != 0) {
        std::fprintf(stderr, "qvserver: %s\n", err);
        return 2;
    }
    QvsEngine engine{sqlCall, sviAllocDCB, sviFreeDCB};
    auto server = qvsOpen(options, engine, err, sizeof err);
    if (!server) {
        std::fprintf(stderr, "qvserver: %s\n", err);
        return 1;
    }
    gServer = server.get();
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::printf("%d\n", qvsPort(server.get()));
    std::fflush(stdout);
    int rc = qvsRun(server.get());
    gServer = nullptr;
    return rc;
}
