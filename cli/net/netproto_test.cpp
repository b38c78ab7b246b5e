// The protocol's images, result classes, the rule for what follows an error
// block, and the error queue's unread count.
#include "cli/net/netproto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>


namespace {

using Bytes = std::vector<unsigned char>;

TEST(NetProto, RequestHeaderImageIsLittleEndianInFieldOrder) {
    RequestHeader h = netRequestHeader(NET_REQ_EXECUTE, 0, NET_ROW_BLOCK_SIZE, -1, 7, 0x01020304);
    unsigned char img[20];
    netEncodeRequestHeader(h, img);
    const Bytes want = {'S', 'Q', 'S', 'Q', 2, 0, 0, 0, 0x00, 0x20, 0xFF, 0xFF, 7, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(Bytes(img, img + 20), want);
    // The struct is the same image, so the in-process transport hands it over as it is.
    EXPECT_EQ(std::memcmp(&h, img, 20), 0);
    RequestHeader back = netDecodeRequestHeader(img);
    EXPECT_EQ(std::memcmp(&back, &h, 20), 0);
    EXPECT_EQ(netJoinWords(h.w1, h.w2), NET_ROW_BLOCK_SIZE);
}

TEST(NetProto, ReplyHeaderAndErrorBlockImages) {
    ReplyHeader h = netReplyHeader(-2, 0x8001, 1, -1, 0x7FFFFFFF);
    unsigned char img[20];
    netEncodeReplyHeader(h, img);
    const Bytes want = {'R', 'M', 'R', 'M', 0xFE, 0xFF, 0x01, 0x80, 1, 0, 0, 0,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(Bytes(img, img + 20), want);
    EXPECT_EQ(std::memcmp(&h, img, 20), 0);

    ErrorBlock e = netErrorBlock(812, "/src/sql/sv/svconn.cpp", "no such user", 3, 4, 5);
    unsigned char eimg[108];
    netEncodeErrorBlock(e, eimg);
    EXPECT_EQ(eimg[0], 0x2C);  // 812 = 0x032C
    EXPECT_EQ(eimg[1], 0x03);
    EXPECT_EQ(eimg[4], 3);
    EXPECT_EQ(eimg[8], 4);
    EXPECT_EQ(eimg[12], 5);
    EXPECT_EQ(std::memcmp(eimg + 16, "svconn.cpp", 10), 0);
    EXPECT_EQ(eimg[27], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(eimg + 28), "no such user");
    ErrorBlock back = netDecodeErrorBlock(eimg);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);

    // A text longer than the field keeps 79 bytes and its terminator.
    std::string longText(200, 'x');
    ErrorBlock cut = netErrorBlock(1, nullptr, longText.c_str());
    EXPECT_EQ(std::strlen(cut.text), 79u);
    EXPECT_EQ(std::memcmp(cut.file, "unknown   ", 10), 0);
}

TEST(NetProto, QueueEntryImage) {
    ErrorQueueEntry q{};
    q.code = -3;
    std::strcpy(q.text, "TABLE:SYSADM.T, INDEX:I1");
    unsigned char img[84];
    netEncodeQueueEntry(q, img);
    EXPECT_EQ(img[0], 0xFD);
    EXPECT_EQ(img[1], 0xFF);
    EXPECT_EQ(img[2], 0);
    EXPECT_EQ(img[3], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(img + 4), q.text);
    ErrorQueueEntry back = netDecodeQueueEntry(img);
    EXPECT_EQ(std::memcmp(&back, &q, sizeof q), 0);
}

TEST(NetProto, ResultClasses) {
    struct Case {
        int code;
        NetResultClass cls;
        bool errorBlock;
    } cases[] = {
        {0, NET_RC_SUCCESS, false},           {1, NET_RC_WARNING, false},
        {41, NET_RC_WARNING, false},          {99, NET_RC_WARNING, false},
        {100, NET_RC_FAILURE, true},          {9999, NET_RC_FAILURE, true},
        {10000, NET_RC_ROLLED_BACK, true},    {10027, NET_RC_ROLLED_BACK, true},
        {19999, NET_RC_ROLLED_BACK, true},    {20000, NET_RC_SESSION_LOST, true},
        {30000, NET_RC_SESSION_LOST, true},   {-1, NET_RC_FAILURE, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netResultClass(c.code), c.cls) << c.code;
        EXPECT_EQ(netReplyHasErrorBlock(c.code), c.errorBlock) << c.code;
    }
}

TEST(NetProto, WhatFollowsAnErrorBlock) {
    const std::uint16_t all = NET_FLAG_DESCRIBE | NET_FLAG_ROWS | NET_FLAG_CURSOR_NAME | NET_FLAG_EXTRA;
    struct Case {
        int kind;
        int code;
        std::uint16_t flags;  // what a reader may act on when the engine sends all flags
    } cases[] = {
        // Below 100 every kind as its table says.
        {NET_REQ_EXEC_DIRECT, 0, all},
        {NET_REQ_GET_STMT_OPTION, 99, all},
        // 100-9999: RowBlocks of kinds 2 and 3, DescribeBlock and RowBlock of 4, 16, 18.
        {NET_REQ_EXECUTE, 100, NET_FLAG_ROWS},
        {NET_REQ_FETCH, 9999, NET_FLAG_ROWS},
        {NET_REQ_EXEC_DIRECT, 5000, NET_FLAG_DESCRIBE | NET_FLAG_ROWS},
        {NET_REQ_STATISTICS, 100, NET_FLAG_DESCRIBE | NET_FLAG_ROWS},
        {NET_REQ_SPECIAL_COLUMNS, 100, NET_FLAG_DESCRIBE | NET_FLAG_ROWS},
        {NET_REQ_PREPARE, 100, 0},
        {NET_REQ_ERROR, 100, 0},
        {NET_REQ_GET_STMT_OPTION, 9999, 0},
        // 10000 and more: nothing, whatever the flags say.
        {NET_REQ_EXECUTE, 10000, 0},
        {NET_REQ_FETCH, 20000, 0},
        {NET_REQ_EXEC_DIRECT, 10027, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netReplyBodyFlags(c.kind, c.code, all), c.flags) << c.kind << " " << c.code;
        EXPECT_EQ(netReplyCarriesBody(c.kind, c.code), c.code < 100 || c.flags != 0) << c.kind << " " << c.code;
        // The engine sends what a reader may act on, and no lengths beyond it.
        ReplyHeader h = netReplyHeader(c.code, all, 100, 200, 7);
        netApplyReplyRule(c.kind, &h);
        EXPECT_EQ(h.flags, c.flags);
        EXPECT_EQ(h.a, c.code >= 10000 ? 0 : 100);
        EXPECT_EQ(h.b, c.code >= 10000 ? 0 : 200);
        EXPECT_EQ(h.c, 7);
    }
}

TEST(NetProto, ErrorQueueUnreadCountWraps) {
    struct Case {
        int first, end, unread;
    } cases[] = {
        {0, 0, 0}, {0, 3, 3}, {62, 1, 3}, {63, 0, 1}, {1, 0, 63}, {5, 5, 0},
        {-1, 3, -1}, {0, 64, -1}, {64, 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(netErrorQueueUnread(c.first, c.end), c.unread) << c.first << " " << c.end;
    // The unread entries of a = 62, b = 1 are 62, 63 and 0.
    EXPECT_EQ(netErrorQueueIndex(62, 0), 62);
    EXPECT_EQ(netErrorQueueIndex(62, 1), 63);
    EXPECT_EQ(netErrorQueueIndex(62, 2), 0);
}

}  // namespace
