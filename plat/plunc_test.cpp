/*
 * Runs plUniversalName on a real file in a temporary directory, reached directly, through dot
 * components and through a symbolic link, and expects one name for all three. The buffer limit and
 * the refused inputs follow.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/plunc.h"
#include "testutil/tutempdir.h"

TEST(PlUniversalName, CanonicalAbsolutePath) {
    TuTempDir dir;
    std::string file = dir.path() + "/media.bmp";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(file.c_str(), (dir.path() + "/link").c_str()), 0);
    char resolvedDir[4096];
    // The temporary directory may itself lie behind a symbolic link, so the expected name starts
    // from its resolved path.
    ASSERT_NE(::realpath(dir.path().c_str(), resolvedDir), nullptr);
    std::string want = std::string(resolvedDir) + "/media.bmp";

    char out[4096];
    std::size_t n = 0;
    for (const std::string& in : {file, dir.path() + "/./sub/../media.bmp", dir.path() + "/link"}) {
        std::string withTail = in + "XYZ";  // only the given length counts
        ASSERT_EQ(plUniversalName(withTail.data(), in.size(), out, sizeof out, &n), 0) << in;
        EXPECT_EQ(std::string(out, n), want);
    }
    // A buffer of want.size() bytes lacks room for the terminator; one byte more fits exactly.
    EXPECT_EQ(plUniversalName(file.data(), file.size(), out, want.size(), &n), ENAMETOOLONG);
    EXPECT_EQ(plUniversalName(file.data(), file.size(), out, want.size() + 1, &n), 0);
    std::string missing = dir.path() + "/none.bmp";
    EXPECT_EQ(plUniversalName(missing.data(), missing.size(), out, sizeof out, &n), ENOENT);
    EXPECT_EQ(plUniversalName("", 0, out, sizeof out, &n), EINVAL);
    EXPECT_EQ(plUniversalName("a\0b", 3, out, sizeof out, &n), EINVAL);
}
