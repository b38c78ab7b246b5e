// Sessions that end without a logout against the real stand-in server: after
// each way a logged-in connection can end (the peer closes, a client process
// is killed in the middle of its inserts, the server closes after a header
// fault or a second login, the peer stays silent past the idle timeout) a
// new login succeeds at once, the dead session's uncommitted rows are gone
// and its committed ones there. And a flood of connections that never log
// in keeps no real client out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/api/apilost.h"
#include "cli/include/qvapi.h"
#include "cli/net/netcs.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "cli/odbc/odblk.h"
#include "plat/plmsgbox.h"
#include "testutil/tusql.h"
#include "testutil/tusrvproc.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

#if defined(QVS_SERVER) && defined(QVSQLR32_PATH)
namespace {

constexpr const char* kDb = "TCPEND";

int quietBox(const char*, const char*, unsigned) { return PL_IDOK; }

CDCB* cdcbOf(HDBC dbc) { return static_cast<HdbcBlock*>(dbc)->cdcb; }
int socketOf(HDBC dbc) { return cdcbOf(dbc)->msg->tcp.socket; }

// Whether the server closes fd within ms (bytes before the close dropped).
bool closedByServer(int fd, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        unsigned char buf[256];
        if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
}

// A socket to the server that has passed the handshake (DB_DTCLT 0) and
// then does nothing.
int idleSocket(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

class ServerEnd : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = plSetMessageBoxHook(quietBox);
        netmulSetEngineLibrary(QVSQLR32_PATH);
        startServer();
        // A creation runs in-process and shuts the database down at its
        // end; every later login goes to the server.
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_TRUE(tusql::createWithTable(env, kDb));
    }
    // A server on a free port, and the section that names it.
    void startServer() {
        server_ = std::make_unique<TuServerProcess>(
            QVS_SERVER, std::vector<std::string>{"--port", "0", "--idle-timeout", "1", "--login-timeout", "30"});
        ASSERT_GT(server_->port(), 0) << server_->output();
        win_.dir().write("qvconfig.ini", std::string("[") + kDb + "]\nDB_DBDIR = " + win_.dir().path() +
                                             "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n"
                                             "DB_SVADR = 127.0.0.1\nDB_PTNUM = " +
                                             std::to_string(server_->port()) + "\n");
    }
    void TearDown() override {
        SQLFreeEnv(env);
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << server_->output();
        }
        server_.reset();
        netmulSetEngineLibrary(nullptr);
        plSetMessageBoxHook(old_);
    }

    // The rows a dead session left: the committed ones there, the others
    // gone; checked through a new login that must work at once.
    void committedOnly(long kept) {
        HDBC b = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocConnect(env, &b), SQL_SUCCESS);
        EXPECT_EQ(tusql::connect(b, kDb, true), SQL_SUCCESS) << tusql::native(b) << "\n" << server_->output();
        EXPECT_EQ(tusql::count(b, "SELECT COUNT(*) FROM T WHERE TAG = 'kept'"), kept);
        EXPECT_EQ(tusql::count(b, "SELECT COUNT(*) FROM T WHERE TAG = 'lost'"), 0);
        EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeConnect(b), SQL_SUCCESS);
        // The server writes this connection's end after the disconnect has
        // returned; the next case counts ends from here, so it waits until
        // every connection so far has ended (else it would take this end for
        // the one it waits for and log in while that session still holds the
        // database).
        EXPECT_TRUE(server_->waitCount(": ended", server_->count(": accepted"))) << server_->output();
    }

    // A session over TCP with committed rows, uncommitted ones and an open
    // cursor, ended by end; the handle is given up afterwards.
    void endsCleanly(const char* what, long* kept, const std::function<void(HDBC)>& end) {
        SCOPED_TRACE(what);
        HDBC a = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocConnect(env, &a), SQL_SUCCESS);
        ASSERT_EQ(tusql::connect(a, kDb, true), SQL_SUCCESS) << tusql::native(a) << "\n" << server_->output();
        ASSERT_EQ(SQLSetConnectOption(a, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
        ASSERT_TRUE(tusql::insertRows(a, static_cast<int>(*kept), 5, "kept"));
        ASSERT_EQ(SQLTransact(SQL_NULL_HENV, a, SQL_COMMIT), SQL_SUCCESS);
        *kept += 5;
        ASSERT_TRUE(tusql::insertRows(a, 5000, 7, "lost"));
        HSTMT open = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(a, &open), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(open, tusql::text("SELECT ID FROM T"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(open), SQL_SUCCESS);
        const int ended = server_->count(": ended");
        end(a);
        // The server writes the end of a connection once its session is
        // freed.
        EXPECT_TRUE(server_->waitCount(": ended", ended + 1)) << server_->output();
        apiConnLost(cdcbOf(a), ERR_CANT_RD_SRV);
        EXPECT_EQ(SQLFreeConnect(a), SQL_SUCCESS);
        committedOnly(*kept);
    }

    TuWinDirScope win_;
    std::unique_ptr<TuServerProcess> server_;
    HENV env = SQL_NULL_HENV;
    PlMessageBoxHook old_ = nullptr;
};

TEST_F(ServerEnd, EveryWayOfEndingReleasesTheDatabase) {
    long kept = 0;
    endsCleanly("the peer closes", &kept, [](HDBC a) { shutdown(socketOf(a), SHUT_WR); });
    endsCleanly("a header fault", &kept, [](HDBC a) {
        const unsigned char junk[20] = {'J', 'U', 'N', 'K'};
        ASSERT_EQ(netcsSendAll(socketOf(a), junk, sizeof junk), 20);
        EXPECT_TRUE(closedByServer(socketOf(a)));
    });
    endsCleanly("a second login", &kept, [](HDBC a) {
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t n = 0;
        ASSERT_EQ(netPackLogin(kDb, "SYSADM", "", "again", body, sizeof body, &n), 0);
        unsigned char header[20];
        netEncodeRequestHeader(netRequestHeader(NET_REQ_CONNECT, n, 0, 0, 0, NET_PROTOCOL_VERSION), header);
        ASSERT_EQ(netcsSendAll(socketOf(a), header, sizeof header), 20);
        ASSERT_EQ(netcsSendAll(socketOf(a), body, n), n);
        EXPECT_TRUE(closedByServer(socketOf(a)));
    });
    endsCleanly("a silent peer", &kept, [](HDBC a) { EXPECT_TRUE(closedByServer(socketOf(a))); });
    EXPECT_GE(server_->count("silent past the idle timeout"), 1);

    // A client process killed in the middle of its inserts.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int ended = server_->count(": ended");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        HENV e = SQL_NULL_HENV;
        HDBC c = SQL_NULL_HDBC;
        if (SQLAllocEnv(&e) != SQL_SUCCESS || SQLAllocConnect(e, &c) != SQL_SUCCESS || tusql::connect(c, kDb, true) != SQL_SUCCESS ||
            SQLSetConnectOption(c, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) != SQL_SUCCESS ||
            !tusql::insertRows(c, static_cast<int>(kept), 5, "kept") || SQLTransact(SQL_NULL_HENV, c, SQL_COMMIT) != SQL_SUCCESS)
            _exit(1);
        for (int i = 0;; ++i) {
            if (!tusql::insertRows(c, 6000 + i, 1, "lost")) _exit(2);
            if (i == 3) {
                const char go = 'g';
                if (write(pipeFds[1], &go, 1) != 1) _exit(3);
            }
        }
    }
    close(pipeFds[1]);
    char go = 0;
    ASSERT_EQ(read(pipeFds[0], &go, 1), 1) << server_->output();
    close(pipeFds[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(server_->waitCount(": ended", ended + 1)) << server_->output();
    committedOnly(kept + 5);
}

// The server's stop ends the sessions it serves before it exits: the
// database is shut down with them, and the next server finds the committed
// rows and none of the others.
TEST_F(ServerEnd, TheServerStopEndsItsSessions) {
    HDBC a = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocConnect(env, &a), SQL_SUCCESS);
    ASSERT_EQ(tusql::connect(a, kDb, true), SQL_SUCCESS) << tusql::native(a) << "\n" << server_->output();
    ASSERT_EQ(SQLSetConnectOption(a, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_TRUE(tusql::insertRows(a, 0, 5, "kept"));
    ASSERT_EQ(SQLTransact(SQL_NULL_HENV, a, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_TRUE(tusql::insertRows(a, 5000, 7, "lost"));
    EXPECT_EQ(server_->stop(), 0) << server_->output();
    const std::string out = server_->output();
    EXPECT_LT(out.find(": ended"), out.find("stopped")) << out;
    // Shut down with the session, not left open for a recovery: the system
    // page's open flag is clear.
    const std::string file = win_.dir().read(std::string(kDb) + ".DB");
    ASSERT_GT(file.size(), 4096u + 55u);
    EXPECT_EQ(file[4096 + 55], 0);
    apiConnLost(cdcbOf(a), ERR_CANT_RD_SRV);
    EXPECT_EQ(SQLFreeConnect(a), SQL_SUCCESS);
    startServer();
    committedOnly(5);
}

// With 16 connections idle after the handshake and 64 more that never log
// in, a real client still logs in and queries, long before any of them
// reaches its login deadline (30 seconds here).
TEST_F(ServerEnd, ConnectionsThatNeverLogInKeepNoClientOut) {
    std::vector<int> idle;
    for (int i = 0; i < 16 + 64; ++i) {
        const int fd = idleSocket(server_->port());
        ASSERT_GE(fd, 0);
        if (i < 16) {
            unsigned char word[4];
            const std::uint16_t zero = 0;
            ASSERT_EQ(netcsRecvAll(fd, word, 4), 4);
            ASSERT_EQ(netcsSendAll(fd, &zero, 2), 2);
        }
        idle.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    HDBC b = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocConnect(env, &b), SQL_SUCCESS);
    EXPECT_EQ(tusql::connect(b, kDb, true), SQL_SUCCESS) << tusql::native(b) << "\n" << server_->output();
    EXPECT_EQ(tusql::count(b, "SELECT COUNT(*) FROM T"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(b), SQL_SUCCESS);
    for (int fd : idle) close(fd);
}

}  // namespace
#endif
