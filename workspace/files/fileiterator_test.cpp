// The file iterator on a small tree with a hidden folder, a symbolic link
// that points back up the tree and a link to a file: every file once, no
// dot-folder entered, the loop ended; a nested Execute and a change of
// options during the walk refused; an error from an event ends the walk but
// not the terminate event.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <unistd.h>

#include "workspace/files/fileiterator.h"

using namespace tessarin;

namespace {

class WsPlatFileIterator : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion returns only from the function it stands in, so one that fails inside
        // write() does not stop SetUp itself.
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        QDir d(root_);
        ASSERT_TRUE(d.mkpath(QStringLiteral("a/b")));
        ASSERT_TRUE(d.mkpath(QStringLiteral(".hidden")));
        ASSERT_TRUE(d.mkpath(QStringLiteral("a/.cache")));
        write(QStringLiteral("top.db"), 10);
        write(QStringLiteral("a/one.txt"), 3);
        write(QStringLiteral("a/b/ochrel.db"), 4096);
        write(QStringLiteral(".hidden/secret.db"), 1);
        write(QStringLiteral("a/.cache/c.db"), 1);
        write(QStringLiteral(".dotfile"), 2);
        // A loop back up the tree and a link to a file.
        ASSERT_EQ(symlink(QFile::encodeName(root_).constData(), QFile::encodeName(root_ + "/a/b/loop").constData()), 0);
        // A relative target is resolved from the link's own folder, so "../top.db" seen from a/ is
        // the file in the root.
        ASSERT_EQ(symlink("../top.db", QFile::encodeName(root_ + "/a/link.db").constData()), 0);
    }
    void write(const QString& rel, int size) {
        QFile f(root_ + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // Sorts the names because readdir promises no order. The handler it installs refers to the
    // local list, so a test that calls Execute itself afterwards must set its own OnAddFile first,
    // as OptionsShapeTheWalk does.
    QStringList walk(TFileIterator& it) {
        QStringList names;
        it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo&) { names.append(name); };
        it.Execute();
        names.sort();
        return names;
    }
    // Removes the tree when the fixture is destroyed, so each test starts from a fresh one.
    QTemporaryDir dir_;
    QString root_;
};

}  // namespace

TEST_F(WsPlatFileIterator, EveryFileOnceNoDotFolderNoLoop) {
    TFileIterator it;
    EXPECT_EQ(it.Options(), unsigned{fiPath | fiDetails | fiRecurseFolders});
    it.SetRootFolder(root_);
    // Already in sorted order, since "." sorts before letters. The two files in dot folders are
    // missing, while .dotfile is listed: the rule about leading dots concerns folders only.
    const QStringList expected = {root_ + "/.dotfile", root_ + "/a/b/ochrel.db", root_ + "/a/link.db", root_ + "/a/one.txt",
                                  root_ + "/top.db"};
    EXPECT_EQ(walk(it), expected);
    // A trailing separator walks the same tree.
    TFileIterator it2;
    it2.SetRootFolder(root_ + QLatin1Char('/'));
    EXPECT_EQ(walk(it2), expected);
}

TEST_F(WsPlatFileIterator, OptionsShapeTheWalk) {
    TFileIterator it;
    it.SetRootFolder(root_);
    it.SetOptions(fiDetails);  // bare names, no sub-folders
    EXPECT_EQ(walk(it), (QStringList{".dotfile", "top.db"}));

    TFileInfo seen;
    it.SetOptions(fiPath | fiDetails | fiRecurseFolders);
    // Replaces the handler that walk() left behind, and picks one file whose size is known from
    // SetUp.
    it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo& info) {
        if (name.endsWith(QLatin1String("ochrel.db"))) seen = info;
    };
    it.Execute();
    EXPECT_EQ(seen.size, 4096);
    EXPECT_EQ(seen.attributes & faArchive, faArchive);
    EXPECT_NE(seen.time, 0);
    // The year offset fills the top seven bits of the packed value; the mask drops the copies of
    // the sign bit that the shift brings in for a negative value.
    const int year = 1980 + ((seen.time >> 25) & 0x7F);
    EXPECT_GE(year, 2020);
}

TEST_F(WsPlatFileIterator, TheQueryDecidesWhatIsAdded) {
    TFileIterator it;
    it.SetRootFolder(root_);
    // Turns down .dotfile and one.txt, so three of the five files reach OnAddFile. link.db passes
    // by its own name, not by that of its target.
    it.OnAddFileQuery = [](TFileIterator*, const QString& name, const TFileInfo&, bool& canAdd) {
        canAdd = name.endsWith(QLatin1String(".db"));
    };
    const QStringList got = walk(it);
    EXPECT_EQ(got, (QStringList{root_ + "/a/b/ochrel.db", root_ + "/a/link.db", root_ + "/top.db"}));
}

TEST_F(WsPlatFileIterator, NestedExecuteAndChangesDuringTheWalkAreRefused) {
    TFileIterator it;
    it.SetRootFolder(root_);
    int nested = 0, onFly = 0, activate = 0, terminate = 0;
    // Adding Running() rather than 1 makes the count reach 1 only if the event fired while the
    // flag was set.
    it.OnActivate = [&](TFileIterator* s) { activate += s->Running(); };
    it.OnTerminate = [&](TFileIterator* s) { terminate += s->Running(); };
    // Each handler call tries one nested Execute and two setters. None of the exceptions leaves
    // the handler, so the outer walk goes on to the next file.
    it.OnAddFile = [&](TFileIterator* s, const QString&, const TFileInfo&) {
        try {
            s->Execute();
        } catch (const EFileIteratorError& e) {
            nested += e.Code() == kErrNotAvailable;
        }
        try {
            s->SetRootFolder(QStringLiteral("/"));
        } catch (const EFileIteratorError& e) {
            onFly += e.Code() == kErrChangeOnFly;
        }
        try {
            s->SetOptions(0);
        } catch (const EFileIteratorError& e) {
            onFly += e.Code() == kErrChangeOnFly;
        }
    };
    it.Execute();
    // Five files are reported, so there are five refused nested calls and 5 * 2 = 10 refused
    // changes.
    EXPECT_EQ(nested, 5);
    EXPECT_EQ(onFly, 10);
    EXPECT_EQ(activate, 1);
    EXPECT_EQ(terminate, 1);
    EXPECT_FALSE(it.Running());
    // The refused SetRootFolder("/") must not have altered the folder.
    EXPECT_EQ(it.RootFolder(), root_);
}

TEST_F(WsPlatFileIterator, AnErrorInAnEventEndsTheWalk) {
    TFileIterator it;
    it.SetRootFolder(root_);
    int files = 0, terminated = 0;
    it.OnTerminate = [&](TFileIterator*) { ++terminated; };
    it.OnAddFile = [&](TFileIterator*, const QString&, const TFileInfo&) {
        // Thrown at the second of five files, so a count of exactly 2 afterwards shows that the
        // walk did not go on.
        if (++files == 2) throw std::runtime_error("stop");
    };
    EXPECT_THROW(it.Execute(), std::runtime_error);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(it.Running());
    // With both file events empty Execute returns before the start event, which is why terminated
    // stays at 1.
    it.OnAddFile = nullptr;
    it.Execute();  // idle again, and without file events nothing happens
    EXPECT_EQ(terminated, 1);
}

// Execute checks the two file events before it activates, so a listener for start and end alone
// hears nothing.
TEST_F(WsPlatFileIterator, OnlyNotificationsMeansNoEventsAtAll) {
    TFileIterator it;
    it.SetRootFolder(root_);
    int events = 0;
    it.OnActivate = [&](TFileIterator*) { ++events; };
    it.OnTerminate = [&](TFileIterator*) { ++events; };
    it.Execute();
    EXPECT_EQ(events, 0);
}

TEST_F(WsPlatFileIterator, UnreadableFoldersYieldNothing) {
    // The superuser passes permission checks, so the folder would still open and the expectation
    // would fail.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    QFile::setPermissions(root_ + "/a", QFileDevice::Permissions());
    TFileIterator it;
    it.SetRootFolder(root_);
    EXPECT_EQ(walk(it), (QStringList{root_ + "/.dotfile", root_ + "/top.db"}));
    // Gives the owner access again so that the temporary folder can be cleaned up.
    QFile::setPermissions(root_ + "/a", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A root that cannot be opened ends the walk at once, without files and without an exception.
    it.SetRootFolder(root_ + "/does-not-exist");
    EXPECT_TRUE(walk(it).isEmpty());
}

TEST(WsPlatFileIteratorTime, DosDateTimePacking) {
    // 2001-02-03 04:05:06 local time.
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so 101 and 1 mean February 2001.
    tm.tm_year = 101;
    tm.tm_mon = 1;
    tm.tm_mday = 3;
    tm.tm_hour = 4;
    tm.tm_min = 5;
    tm.tm_sec = 6;
    // Lets mktime work out daylight saving. It uses the same zone as localtime_r in DosDateTime,
    // so the result does not depend on where the test runs.
    tm.tm_isdst = -1;
    const std::int32_t v = DosDateTime(mktime(&tm));
    EXPECT_EQ((v >> 16) & 0xFFFF, (21 << 9) | (2 << 5) | 3);
    // Six seconds are stored as 3.
    EXPECT_EQ(v & 0xFFFF, (4 << 11) | (5 << 5) | 3);
    EXPECT_EQ(DosDateTime(0), 0);  // before 1980
}
