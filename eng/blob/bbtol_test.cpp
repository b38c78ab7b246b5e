// Tolerant reads of request 48: a value that is gone answers the warning 84
// instead of an error when the request asks for it (option bit 0x800) or the
// connection reads dirty (its isolation byte 2), and only then.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "eng/blob/bbfx_test.h"
#include "eng/tran/tranx.h"

namespace {

class Tolerant : public BlobDb {
protected:
    void SetUp() override {
        BlobDb::SetUp();
        // File objects get a directory of this test's own. The stored path ends in a slash, with
        // its length kept beside it in one byte.
        const std::string dir = ps.dir().file("fo") + "/";
        ::mkdir(dir.c_str(), 0700);
        std::memset(act()->dbm->foDir, 0, sizeof act()->dbm->foDir);
        std::memcpy(act()->dbm->foDir, dir.data(), dir.size());
        act()->dbm->foDirLen = static_cast<std::uint8_t>(dir.size());
    }
    void TearDown() override {
        // Isolation goes back to strict reads and the transaction's deferred work runs while the
        // database still stands; the base TearDown comes last.
        act()->con->isolation = 0;
        tranRunDeferred(act(), act()->tr, nullptr, 0);
        BlobDb::TearDown();
    }
    BlobId putFile(const std::vector<unsigned char>& v) {
        rb()->oidRec = OID{};
        rb()->iWord1 = BB_PIECE_FILE | BB_PIECE_FIRST | BB_PIECE_LAST;
        rb()->iWord2 = 0;
        rb()->pRec = const_cast<unsigned char*>(v.data());
        rb()->szRec = static_cast<std::int32_t>(v.size());
        EXPECT_EQ(req(RQ_BLOB_PUT), 0);
        const BlobId id = rb()->oidRec;
        // The put answers its put id in iWord2 and the close takes it in iWord1, so it moves over
        // before iWord2 gets the close type.
        rb()->iWord1 = rb()->iWord2;
        rb()->iWord2 = BB_CLOSE_KEEP;
        EXPECT_EQ(req(RQ_BLOB_CLOSE), 0);
        return id;
    }
};

TEST_F(Tolerant, AGoneValueIsAWarningOnlyWhenTheReadIsTolerant) {
    // Each way pairs an option word with an isolation byte. Only the value 2 makes a connection
    // tolerant; 1 and the unknown 3 must stay strict, so a comparison such as isolation >= 1 would
    // fail here.
    struct Way {
        const char* what;
        int option;
        std::uint8_t isolation;
        bool tolerant;
    } ways[] = {
        {"strict", 1, 0, false},
        {"asked by the request", 1 | BB_GET_TOLERANT, 0, true},
        {"connection reads dirty", 1, 2, true},
        {"connection isolation 1", 1, 1, false},
        {"unknown isolation", 1, 3, false},
    };
    // 20000 bytes go to the huge store and 100 to the small one; the same 100 bytes written as a
    // file object give the third kind.
    const auto v = pattern(20000, 21);
    const auto s = pattern(100, 22);
    struct Value {
        const char* what;
        BlobId id;
        std::vector<unsigned char> bytes;
    } values[] = {{"huge", put(v), v}, {"small", put(s), s}, {"file object", putFile(s), s}};
    for (Value& val : values) {
        ASSERT_TRUE(bbIdValid(val.id)) << val.what;
        // While the value lives every way reads it whole.
        for (const Way& w : ways) {
            act()->con->isolation = w.isolation;
            std::int32_t ctl = 0, avail = 0;
            std::vector<unsigned char> out;
            ASSERT_EQ(get(val.id, w.option, 0, 30000, &ctl, &out, &avail), 0) << val.what << ", " << w.what;
            EXPECT_TRUE(out == val.bytes) << val.what << ", " << w.what;
            EXPECT_EQ(act()->mode & ACT_TOLERANT, 0) << val.what << ", " << w.what;
            // A read that left a control block open is closed before the next way, which starts
            // again with ctl 0.
            if (ctl > 0) {
                rb()->iWord1 = ctl;
                rb()->iWord2 = BB_CLOSE_READ;
                ASSERT_EQ(req(RQ_BLOB_CLOSE), 0);
            }
        }
        act()->con->isolation = 0;
        ASSERT_EQ(simple(RQ_BLOB_DELETE, val.id), 0) << val.what;
        for (const Way& w : ways) {
            act()->con->isolation = w.isolation;
            std::int32_t ctl = 0;
            std::vector<unsigned char> out;
            // Codes below 100 are warnings, those from 100 on errors: a tolerant way expects
            // exactly the warning, a strict one accepts any error. No bytes come back in either
            // case.
            const int rc = get(val.id, w.option, 0, 30000, &ctl, &out);
            if (w.tolerant)
                EXPECT_EQ(rc, ERR_BLOB_HAD_DROP) << val.what << ", " << w.what;
            else
                EXPECT_GE(rc, 100) << val.what << ", " << w.what;
            EXPECT_TRUE(out.empty()) << val.what << ", " << w.what;
            // The mark lasts for its request only.
            EXPECT_EQ(act()->mode & ACT_TOLERANT, 0) << val.what << ", " << w.what;
        }
    }
}

}  // namespace
