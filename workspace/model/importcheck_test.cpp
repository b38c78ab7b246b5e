// The import checks by size and type, and the walk over dropped
// directories: which directories are asked about, in which order, and
// which files come out of Yes, No and Cancel.
#include "workspace/model/importcheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testutil/tutempdir.h"

namespace {

std::string Bytes(std::size_t n) { return std::string(n, 'x'); }

TEST(WsImportChecks, FileVerdictsBySizeAndType) {
    TuTempDir d;
    ::mkfifo(d.file("pipe.bmp").c_str(), 0600);
    std::filesystem::create_directory(d.file("dir.bmp"));
    const struct {
        const char* name;
        std::string content;  // written unless the entry exists already
        ImportCheck want;
    } cases[] = {
        {"pic.bmp", "BM", ImportCheck::Ok},
        {"empty.bmp", "", ImportCheck::Empty},
        {"empty.txt", "", ImportCheck::Empty},
        {"limit.txt", Bytes(33000), ImportCheck::Ok},
        {"over.TXT", Bytes(33001), ImportCheck::TextTooLarge},
        {"big.bmp", Bytes(33001), ImportCheck::Ok},
        {"data.xyz", "x", ImportCheck::UnknownType},
        {"noext", "x", ImportCheck::UnknownType},
        {"missing.bmp", "", ImportCheck::Unreadable},
        {"pipe.bmp", "", ImportCheck::Unreadable},  // opening it would block
        {"dir.bmp", "", ImportCheck::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        if (n != "missing.bmp" && n != "pipe.bmp" && n != "dir.bmp") d.write(n, c.content);
        EXPECT_EQ(CheckImportFile(d.file(n)), c.want);
    }
}

TEST(WsImportChecks, AppendKeysStartAtOneThousand) {
    EXPECT_EQ(NextAppendKey(false, 0), 1000);
    EXPECT_EQ(NextAppendKey(true, 2500), 3500);
    EXPECT_EQ(NextAppendKey(true, 0), 1000);
}

// top/ holds a.bmp, sub1/ (b.bmp), sub2/ (c.bmp, deep/ with d.bmp), a dot
// file and a dot directory, and a link back to itself.
struct Tree {
    TuTempDir d;
    std::string top = d.file("top");
    Tree() {
        namespace fs = std::filesystem;
        fs::create_directories(top + "/sub1");
        fs::create_directories(top + "/sub2/deep");
        fs::create_directories(top + "/.hidden");
        d.write("top/a.bmp", "A");
        d.write("top/sub1/b.bmp", "B");
        d.write("top/sub2/c.bmp", "C");
        d.write("top/sub2/deep/d.bmp", "D");
        d.write("top/.hidden/e.bmp", "E");
        d.write("top/.dot.bmp", "F");
        d.write("loose.bmp", "G");
        fs::create_directory_symlink(top, top + "/loop");
        ::mkfifo((top + "/pipe").c_str(), 0600);
    }
};

TEST(WsImportChecks, DirectoryDropAsksInOrderAndTakesOnlyYesDirectories) {
    Tree t;
    const struct {
        std::vector<DropAnswer> answers;
        std::vector<std::string> asked;  // below top
        std::vector<std::string> files;  // below the temporary directory
        bool ok;
    } cases[] = {
        {{DropAnswer::Yes, DropAnswer::Yes, DropAnswer::Yes, DropAnswer::Yes},
         {"", "/sub1", "/sub2", "/sub2/deep"},
         {"loose.bmp", "top/a.bmp", "top/sub1/b.bmp", "top/sub2/c.bmp", "top/sub2/deep/d.bmp"},
         true},
        // No for the first subdirectory still asks about the second.
        {{DropAnswer::Yes, DropAnswer::No, DropAnswer::Yes, DropAnswer::No},
         {"", "/sub1", "/sub2", "/sub2/deep"},
         {"loose.bmp", "top/a.bmp", "top/sub2/c.bmp"},
         true},
        // No for the top: its subdirectories are never asked about.
        {{DropAnswer::No}, {""}, {"loose.bmp"}, true},
        // Cancel drops everything, the loose file included.
        {{DropAnswer::Yes, DropAnswer::Cancel}, {"", "/sub1"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.size());
        std::vector<std::string> asked;
        std::size_t next = 0;
        std::vector<std::string> files{"stale"};
        const bool ok = CollectDroppedFiles({t.d.file("loose.bmp"), t.top},
                                            [&](const std::string& dir) {
                                                asked.push_back(dir.substr(t.top.size()));
                                                return next < c.answers.size() ? c.answers[next++] : DropAnswer::No;
                                            },
                                            &files);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(asked, c.asked);
        std::vector<std::string> want;
        for (const std::string& f : c.files) want.push_back(t.d.file(f));
        EXPECT_EQ(files, want);
    }
}

}  // namespace
