// One instance per Windows directory: the second claim fails and wakes the
// first; a claim on another directory is its own; a released claim can be
// taken again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "plat/qt/single.h"

using namespace tessarin;

namespace {
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
}  // namespace

TEST(WsPlatSingleInstance, ASecondClaimWakesTheFirst) {
    QCoreApplication app(argc, argv);
    QTemporaryDir win, run, other;
    auto first = std::make_unique<LocalSingleInstance>(win.path(), run.path());
    QSignalSpy raise(first.get(), &SingleInstance::RaiseRequested);
    ASSERT_TRUE(first->Claim());
    {
        LocalSingleInstance second(win.path(), run.path());
        EXPECT_EQ(second.SocketPath(), first->SocketPath());
        EXPECT_FALSE(second.Claim());
    }
    EXPECT_TRUE(raise.wait(2000));
    EXPECT_EQ(raise.count(), 1);

    LocalSingleInstance elsewhere(other.path(), run.path());
    EXPECT_NE(elsewhere.SocketPath(), first->SocketPath());
    EXPECT_TRUE(elsewhere.Claim());

    first.reset();  // the program ends
    LocalSingleInstance again(win.path(), run.path());
    EXPECT_TRUE(again.Claim());
}

TEST(WsPlatSingleInstance, AStrangerOnTheSocketRaisesNothing) {
    QCoreApplication app(argc, argv);
    QTemporaryDir win, run;
    LocalSingleInstance first(win.path(), run.path());
    ASSERT_TRUE(first.Claim());
    QSignalSpy raise(&first, &SingleInstance::RaiseRequested);
    QLocalSocket s;
    s.connectToServer(first.SocketPath());
    ASSERT_TRUE(s.waitForConnected(1000));
    s.write(QByteArray(200, 'x'));
    s.waitForBytesWritten(1000);
    EXPECT_FALSE(raise.wait(300));
}
