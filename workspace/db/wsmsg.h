// The message catalogue: every text that the desktop program shows in its
// own message boxes, by number, and the one way of showing one. A caller
// takes the catalogue text, appends its own suffix (a table or column name,
// a count, a file name) and shows it captioned "Tessarin" with OK for
// notices and errors, Yes and No for questions.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// One row of the catalogue. Kind 1 is a notice or an error, 3 a question, a
// confirmation or a label text.
struct TMessageEntry {
    int Id;
    std::string Text;
    int Kind;
};

// Appends the catalogue's 80 rows to the process-wide list, once; later
// calls leave it as it is. The main window calls it before any message.
void BuildMessageList();
// The process-wide list (empty before BuildMessageList).
const std::vector<TMessageEntry>& MessageCatalogue();
// The text of the row with that id, or the empty text when there is none.
void GetMessageText(int id, std::string& text);
std::string GetMessageText(int id);

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// Where messages go: the Qt message box in the program, a recording fake in
// tests. Show never throws; id is the catalogue number the text came from
// (0 when none).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual MessageAnswer Show(int id, const std::string& text, MessageButtons buttons) = 0;
};

// Shows catalogue text id followed directly by suffix, as in
// "Retrieve table data failed:MediaData". A null sink shows nothing and
// answers No for a question, OK for a notice.
MessageAnswer ShowMessageId(MessageSink* sink, int id, std::string_view suffix = {},
                            MessageButtons buttons = MessageButtons::Ok);
