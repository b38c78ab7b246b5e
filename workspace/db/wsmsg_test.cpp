// The message catalogue and the way a message is shown.
#include <gtest/gtest.h>

#include <set>

#include "workspace/db/testkit/wsdbfake.h"
#include "workspace/db/wsmsg.h"

namespace {

// Checks the catalogue's size, numbering, kinds and look-up, then what ShowMessageId hands to a
// sink and returns from it. The list is process-wide, so each test builds it itself and can run
// alone or after the other.
TEST(WsDbMessages, CatalogueRows) {
    BuildMessageList();
    BuildMessageList();  // a second build adds nothing
    const std::vector<TMessageEntry>& rows = MessageCatalogue();
    ASSERT_EQ(rows.size(), 80u);
    std::set<int> ids;
    for (const TMessageEntry& e : rows) {
        // insert answers second == false for an id already in the set, so a repeated number fails
        // here.
        EXPECT_TRUE(ids.insert(e.Id).second) << e.Id;
        // The kind rule is worked out again here instead of calling the catalogue's own; a new
        // block of questions has to be added in both places.
        const int block = e.Id >= 9500 ? 9500 : e.Id / 1000 * 1000;
        const bool question = block == 2000 || block == 6000 || block == 8000 || block == 9500;
        EXPECT_EQ(e.Kind, question ? 3 : 1) << e.Id;
        EXPECT_FALSE(e.Text.empty()) << e.Id;
    }
    // The last two ids have no row: 4000 lies in an unused block, 1016 is a gap between used
    // numbers.
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {5001, "Connect failed!"},
        {1013, "Unable to input empty height value!!"},
        {2001, " Are you sure you want to remove these from the folder?"},
        {2009, " Media in this folder"},
        {2010, "Application not associtated. Do you want to import as text?"},
        {5015, "Alter table failed :"},
        {9502, "[ ActiveClearbook, ActiveSlide ] is "},
        {9509, "Memo"},
        {4000, ""},
        {1016, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetMessageText(c.id), c.text) << c.id;
    std::string text = "left over";
    GetMessageText(4000, text);
    EXPECT_EQ(text, "");
}

TEST(WsDbMessages, ShownWithSuffix) {
    BuildMessageList();
    RecordingSink sink;
    // The single queued answer goes to the first call and comes back unchanged, although that call
    // offers only OK. The question after it finds the queue empty and gets Yes.
    sink.answers.push_back(MessageAnswer::No);
    EXPECT_EQ(ShowMessageId(&sink, 5003, "MediaData"), MessageAnswer::No);
    EXPECT_EQ(ShowMessageId(&sink, 2002, {}, MessageButtons::YesNo), MessageAnswer::Yes);
    // An id without a row still shows, empty.
    ShowMessageId(&sink, 4000);
    ASSERT_EQ(sink.shown.size(), 3u);
    EXPECT_EQ(sink.shown[0].id, 5003);
    EXPECT_EQ(sink.shown[0].text, "Retrieve table data failed:MediaData");
    EXPECT_EQ(sink.shown[1].buttons, MessageButtons::YesNo);
    EXPECT_EQ(sink.shown[2].text, "");
    EXPECT_EQ(ShowMessageId(nullptr, 2002, {}, MessageButtons::YesNo), MessageAnswer::No);
}

}  // namespace
