// The put-data requests against the scripted peer: the flags and bodies of
// the pieces a LongPutBuffer sends as it fills, the uploads of client files
// and of a buffer, the id a first piece is answered with, and the refusals
// of the upload that ask nothing of the engine.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apilong.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "testutil/tustmt.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

// Each test queues the peer's replies first, takes t.sent() as a mark, makes the call, and then
// decodes the requests recorded since that mark. The replies are used up in order, so their number
// must match the requests a call is expected to make. The value's id ties the pieces together: the
// reply to the first piece brings it, the client keeps it in the first 8 bytes of the long
// reference, and each later piece carries it ahead of its data. PutData drives the buffered path
// through a data-at-execution item, and Upload builds on it with a temporary working directory for
// client files.
const TuBytes kId = {9, 8, 7, 6, 5, 4, 3, 2};

// The reply to a first piece: code, then the new value's id.
TuPeerReply firstReply(int code = 0) {
    TuPeerReply r = tuReply(code);
    r.pieces.push_back(kId);
    return r;
}

// The letters repeat every 26 bytes, so a piece cut at the wrong offset shows up in a comparison:
// offset 3000 is 10 past a multiple of 26 and starts with K, offset 4096 is 14 past one and starts
// with O.
std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

// The count includes the two dot entries and the descriptor opendir itself holds. It is therefore
// meaningful only when compared with another call's result, where this surplus cancels out.
int openFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

struct PutData : TuStmtFixture {
    // The put-data requests the peer received from index first on: flags,
    // length, and the body.
    struct Sent {
        int flags;
        std::int32_t e;
        TuBytes body;
    };
    // Checks the kind and the statement id of every request while collecting, so a request of
    // another kind slipping in after the mark fails here and not as a puzzling body.
    std::vector<Sent> sentFrom(std::size_t first) const {
        std::vector<Sent> out;
        for (std::size_t i = first; i < t.sent(); ++i) {
            const TuPeerRequest& r = t.request(i);
            // EXPECT is needed here, since the ASSERT macros return without a value and do not
            // compile in a function that returns a vector.
            EXPECT_EQ(r.decoded.kind, NET_REQ_PUT_DATA);
            EXPECT_EQ(r.decoded.id, s->stmtId);
            out.push_back({r.decoded.w1, r.decoded.e, r.body});
        }
        return out;
    }
    // A long data-at-execution item with its empty LongPutBuffer.
    void longItem() {
        // The buffer gets its final size before its address is taken. The item keeps that address,
        // so a later resize of the vector would leave it dangling.
        buffer.assign(API_LONG_PUT_BUFFER, 0);
        apiInitLongRef(buffer.data());
        item = DataAtExecItem{1, 0, 10, API_LONGREF_SIZE, buffer.data()};
    }
    TuBytes idThen(const std::string& data) const {
        TuBytes b = kId;
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
    std::vector<unsigned char> buffer;
    DataAtExecItem item{};
};

TEST_F(PutData, TenPiecesOfAThousandBytesGoAsTheBufferFills) {
    longItem();
    const std::string value = pattern(10000);
    // Three replies for ten calls: 9000 bytes go in three pieces of 3000, and the last 1000 stay
    // in the buffer without a request.
    t.peer.add(firstReply());
    t.peer.add(tuReply(0));
    t.peer.add(tuReply(0));
    const std::size_t first = t.sent();
    for (int i = 0; i < 10; ++i) {
        // The expected count is i / 3: calls 0 to 2 only fill the buffer, call 3 finds no room and
        // sends the 3000 bytes waiting, and calls 6 and 9 do the same, which gives 1, 2 and 3
        // requests.
        ASSERT_EQ(apiCollectLongData(s, &item, value.data() + 1000 * i, 1000, 0), 0) << i;
        // Nothing goes before the fourth piece, which does not fit.
        EXPECT_EQ(t.sent() - first, static_cast<std::size_t>(i / 3)) << i;
    }
    const std::vector<Sent> sent = sentFrom(first);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].flags, API_PIECE_FIRST);
    EXPECT_EQ(sent[0].e, 3000);
    EXPECT_EQ(std::string(sent[0].body.begin(), sent[0].body.end()), value.substr(0, 3000));
    EXPECT_EQ(sent[1].flags, API_PIECE_NEXT);
    EXPECT_EQ(sent[1].body, idThen(value.substr(3000, 3000)));
    EXPECT_EQ(sent[2].flags, API_PIECE_NEXT);
    EXPECT_EQ(sent[2].body, idThen(value.substr(6000, 3000)));
    EXPECT_EQ(item.putState, 1);
    EXPECT_EQ(item.valueLength, API_LONGREF_SIZE + 1000) << "the last piece waits for SQLParamData";
    // The length in the reference counts the bytes still waiting too: 9000 sent and 1000 held.
    EXPECT_EQ(apiLongRefLength(buffer.data()), 10000u);
    EXPECT_EQ(TuBytes(buffer.begin(), buffer.begin() + 8), kId);
    EXPECT_EQ(std::string(buffer.begin() + 20, buffer.begin() + 1020), value.substr(9000));
}

TEST_F(PutData, APieceLargerThanTheBufferGoesStraightFromTheCaller) {
    longItem();
    const std::string value = pattern(10000);
    const std::size_t first = t.sent();
    // Three bytes fit the empty buffer, so they are kept and the request count stays where it was.
    ASSERT_EQ(apiCollectLongData(s, &item, "abc", 3, 0), 0);
    EXPECT_EQ(t.sent(), first);
    // The small piece waiting goes first, then the large one.
    t.peer.add(firstReply());
    t.peer.add(tuReply(0));
    ASSERT_EQ(apiCollectLongData(s, &item, value.data(), 10000, API_PIECE_FILE_OBJECT), 0);
    const std::vector<Sent> sent = sentFrom(first);
    ASSERT_EQ(sent.size(), 2u);
    // The file object flag came only with the second call, yet the piece flushed by that call
    // carries it as well.
    EXPECT_EQ(sent[0].flags, API_PIECE_FIRST | API_PIECE_FILE_OBJECT);
    EXPECT_EQ(sent[0].body, TuBytes({'a', 'b', 'c'}));
    EXPECT_EQ(sent[1].flags, API_PIECE_NEXT | API_PIECE_FILE_OBJECT);
    EXPECT_EQ(sent[1].e, 10000);
    EXPECT_EQ(sent[1].body, idThen(value));
    EXPECT_EQ(apiLongRefLength(buffer.data()), 10003u);
    // Both pieces have gone, so the value length is back to the bare reference and nothing waits.
    EXPECT_EQ(item.valueLength, API_LONGREF_SIZE);
}

TEST_F(PutData, APieceOverTheEnginesMaximumGoesAsSeveral) {
    longItem();
    // Two full pieces and a rest of 5 bytes, so that both the cut at the maximum and the short
    // tail are met.
    const std::int32_t n = 2 * API_PUT_PIECE_MAX + 5;
    const std::string value = pattern(static_cast<std::size_t>(n));
    t.peer.add(firstReply());
    t.peer.add(tuReply(0));
    t.peer.add(tuReply(0));
    const std::size_t first = t.sent();
    ASSERT_EQ(apiCollectLongData(s, &item, value.data(), n, 0), 0);
    const std::vector<Sent> sent = sentFrom(first);
    ASSERT_EQ(sent.size(), 3u);
    const std::int32_t lengths[] = {API_PUT_PIECE_MAX, API_PUT_PIECE_MAX, 5};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[static_cast<std::size_t>(i)].e, lengths[i]) << i;
    EXPECT_EQ(sent[0].flags, API_PIECE_FIRST);
    // The final piece is a plain NEXT: this path does not mark an end, unlike the file upload
    // below.
    EXPECT_EQ(sent[2].flags, API_PIECE_NEXT);
    EXPECT_EQ(sent[2].body, idThen(value.substr(2 * static_cast<std::size_t>(API_PUT_PIECE_MAX))));
    EXPECT_EQ(apiLongRefLength(buffer.data()), static_cast<std::uint32_t>(n));
}

TEST_F(PutData, AWarningAnswerStillBringsTheIdAndAnErrorEndsThePiece) {
    longItem();
    t.peer.add(firstReply(99));
    ASSERT_EQ(apiPutLongPiece(s, &item, buffer.data(), "xy", 2, 0), 0) << "a warning is not passed on";
    EXPECT_EQ(TuBytes(buffer.begin(), buffer.begin() + 8), kId);
    EXPECT_EQ(item.putState, 1);
    t.peer.add(tuErrorReply(6189, 5, "exput", "table has been altered when put data"));
    // A value set by hand, so that a failing call that reset the waiting length would be noticed.
    item.valueLength = 30;
    EXPECT_EQ(apiPutLongPiece(s, &item, buffer.data(), "z", 1, 0), 6189);
    EXPECT_EQ(lastCode(), 6189);
    EXPECT_EQ(item.valueLength, 30) << "what waits stays";
    // The cancel request deletes what was put.
    t.peer.add(tuReply(0));
    EXPECT_EQ(apiCancelPutData(s), 0);
    EXPECT_EQ(t.request(t.sent() - 1).header, tuHeaderImage(NET_REQ_FREE_STMT, 4, 0, 0, s->stmtId, 0));
}

// Changes the working directory of the whole process, so that tests can pass bare file names.
// TearDown changes it back before the members are destroyed, so the process has left the temporary
// directory by then.
struct Upload : PutData {
    void SetUp() override {
        PutData::SetUp();
        // With a null buffer getcwd allocates the path itself, which is why TearDown hands it to
        // free, after the last use in chdir.
        old = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(old), 0);
        std::free(old);
    }
    int upload(const std::string& name, int f = 0) {
        // Clearing the reference keeps the id and length of an earlier upload from passing for the
        // result of this one.
        std::memset(ref, 0, sizeof ref);
        return apiUploadFile(s, name.data(), static_cast<std::int32_t>(name.size()), ref, f);
    }
    TuTempDir dir;
    char* old = nullptr;
    unsigned char ref[API_LONGREF_SIZE];
};

TEST_F(Upload, AFileGoesInPiecesOf4096Bytes) {
    // The last piece adds 4 to its flags and the caller's 16 is added to all of them. 10000 bytes
    // go as 4096, 4096 and 1808 with 17, 18 and 22. A file of exactly 4096 bytes needs an empty
    // closing piece, and an empty file is a single piece with 5.
    struct Case {
        std::size_t size;
        int f;
        std::vector<int> flags;
        std::vector<std::int32_t> lengths;
    } cases[] = {
        {0, 0, {5}, {0}},
        {4096, 0, {1, 6}, {4096, 0}},
        {10000, 16, {17, 18, 22}, {4096, 4096, 1808}},
    };
    for (const Case& c : cases) {
        const std::string value = pattern(c.size);
        dir.write("in.dat", value);
        t.peer.add(firstReply());
        for (std::size_t i = 1; i < c.flags.size(); ++i) t.peer.add(tuReply(0));
        const std::size_t first = t.sent();
        ASSERT_EQ(upload("in.dat", c.f), 0) << c.size;
        const std::vector<Sent> sent = sentFrom(first);
        ASSERT_EQ(sent.size(), c.flags.size()) << c.size;
        std::string back;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].flags, c.flags[i]) << c.size << " " << i;
            EXPECT_EQ(sent[i].e, c.lengths[i]) << c.size << " " << i;
            // The first body is data alone; the later ones start with the 8-byte id, which must be
            // left out when the file is put together again.
            const std::size_t skip = i == 0 ? 0 : 8;
            if (i > 0) {
                EXPECT_EQ(TuBytes(sent[i].body.begin(), sent[i].body.begin() + 8), kId);
            }
            back.append(sent[i].body.begin() + static_cast<std::ptrdiff_t>(skip), sent[i].body.end());
        }
        EXPECT_EQ(back, value);
        EXPECT_EQ(TuBytes(ref, ref + 8), kId);
        EXPECT_EQ(apiLongRefLength(ref), c.size);
    }
}

TEST_F(Upload, RefusalsBeforeTheEngineIsAsked) {
    // A name fits its 80-byte field with the terminator: 79 characters.
    const std::string longest(79, 'f');
    const std::string eighty(80, 'f');
    dir.write(longest, "x");
    t.peer.add(firstReply());
    EXPECT_EQ(upload(longest), 0) << "a name of 79 characters is used";
    mkdir("sub", 0700);
    // The mark is taken after the accepted name of 79 characters, whose upload did send a request;
    // from here on the count must stand still.
    const std::size_t before = t.sent();
    struct Case {
        std::string name;
        int code;
    } cases[] = {
        {eighty, ERR_FNAME_TOO_LONG},
        {"sub/", ERR_FILENAME_END_WITH_SLASH},
        {"sub", ERR_CLIENT_FILE_IS_DIR},
        {"missing.dat", ERR_CLIENT_FILE_NOT_EXIST},
        {"", ERR_CLIENT_FILE_NOT_EXIST},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upload(c.name), c.code) << c.name;
        EXPECT_EQ(lastCode(), c.code) << c.name;
    }
    // Reads the message of the last case, the empty name, so the order of the table matters:
    // nothing follows the colon and blank.
    EXPECT_EQ(std::string(s->err.blk.text), ": ");
    EXPECT_EQ(upload("missing.dat"), ERR_CLIENT_FILE_NOT_EXIST);
    EXPECT_EQ(std::string(s->err.blk.text), ": missing.dat");
    EXPECT_EQ(t.sent(), before);
}

TEST_F(Upload, AnEngineRefusalEndsTheUploadWithTheFileClosed) {
    dir.write("in.dat", pattern(10000));
    // Counted before the upload opens the file, so a descriptor left behind on the error path
    // makes the later count larger.
    const int files = openFiles();
    t.peer.add(firstReply());
    t.peer.add(tuErrorReply(5001, 7, "dbblob", "out of memory"));
    const std::size_t first = t.sent();
    EXPECT_EQ(upload("in.dat"), 5001);
    // 10000 bytes would take three pieces; the refusal of the second one stops the third.
    EXPECT_EQ(sentFrom(first).size(), 2u);
    EXPECT_EQ(apiLongRefLength(ref), 4096u) << "what was stored before stays counted";
    EXPECT_EQ(openFiles(), files);
}

TEST_F(Upload, ABufferGoesAsOneFileObjectPiece) {
    std::memset(ref, 0, sizeof ref);
    t.peer.add(firstReply());
    const std::size_t first = t.sent();
    ASSERT_EQ(apiUploadBuffer(s, "hello", 5, ref), 0);
    const std::vector<Sent> sent = sentFrom(first);
    ASSERT_EQ(sent.size(), 1u);
    // 21 is the 5 of a sole piece plus 16, here added by the call itself since the caller passes
    // no flags.
    EXPECT_EQ(sent[0].flags, 21);
    EXPECT_EQ(sent[0].body, TuBytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(TuBytes(ref, ref + 8), kId);
    EXPECT_EQ(apiLongRefLength(ref), 5u);
}

}  // namespace
