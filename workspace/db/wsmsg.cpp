// The message catalogue's rows and their look-up. The texts are the
// program's own wording, kept exactly, spelling included.
#include "workspace/db/wsmsg.h"

#include <array>

namespace {

// Keeps the message texts in a constant table, copies them once into a process-wide list, and
// looks them up by number to show them. BuildMessageList has to run first: the look-ups read the
// list and not the table, so until then each id gives an empty text. The list is filled without a
// lock, so the build must be finished before another thread reads it. ShowMessageId joins text and
// suffix and leaves the display and the answer to the sink.
struct Row {
    int id;
    const char* text;
};

// Kind follows the thousand block: questions and labels live in 2000, 6000,
// 8000 and 9500, notices and errors everywhere else.
int KindOf(int id) {
    // Integer division drops the last three digits: 5003 becomes 5000, kind 1, and 2010 becomes
    // 2000, kind 3. Ids from 9500 on are caught first, because 9501 would otherwise come down to
    // 9000 and count as a notice.
    const int block = id >= 9500 ? 9500 : id / 1000 * 1000;
    return block == 2000 || block == 6000 || block == 8000 || block == 9500 ? 3 : 1;
}

// The array size must match the rows: an unfilled one would have a null text, from which
// BuildMessageList cannot make a string. Ids must be unique, since the look-up stops at the first
// match; their order does not matter.
constexpr std::array<Row, 80> kRows = {{
    {1002, "Unable to insert empty file:"},
    {1003, "Unable to load text file that exceeds 32k in size!"},
    {1004, "Unable to copy media in the same folder!"},
    {1005, "Unable to transfer the type of media file!"},
    {1006, "Export media file failed!"},
    {1007, "Gif files not currently supported."},
    {1008, "Tiff files not currently supported."},
    {1009, "Remove folder failed!"},
    {1010, "Create folder failed!"},
    {1011, "Unable to input empty width value!"},
    {1012, "Display width exceeds maximum viewable area!"},
    {1013, "Unable to input empty height value!!"},
    {1014, "Display height exceeds maximum viewable area!"},
    {1015, "Remove media failed!!"},
    {1017, "Remove tree node failed!!"},
    {1018, "Folder title cannot be empty!"},
    {1019, "Media open failed!"},
    {1020, "Update text failed!"},
    {1021, "No folder selected!"},
    {1022, "You selected outside the range!"},
    {1023, "This format is invalid for wallpaper!"},
    {1024, "Invalid data! Please insert number."},
    {1025, "Get printer information failed!"},
    {1026, "Transfer format failed!"},
    {1027, "Please select single image!"},
    {1028, "Display image failed!"},
    {1029, "Capture card not found!"},
    {1030, "Please select a folder to sort!"},
    {1031, "Unable to find custom wallpaper!"},
    {2001, " Are you sure you want to remove these from the folder?"},
    {2002, "Are you sure you want to delete a folder?"},
    {2003, "Folder title cannot be empty!"},
    {2004, "No media found!"},
    {2005, "Are you sure you want to clear the description?"},
    {2006, "No media!"},
    {2007, "No media selected!"},
    {2008, "Are you sure you want to insert all the files from"},
    {2009, " Media in this folder"},
    {2010, "Application not associtated. Do you want to import as text?"},
    {3001, "System memory is insufficient to insert all media!"},
    {3002, "Get temp path failed!"},
    {3003, "Create directory failed!"},
    {5001, "Connect failed!"},
    {5002, "Disconnect failed!"},
    {5003, "Retrieve table data failed:"},
    {5004, "Retrieve column data failed:"},
    {5005, "Insert data into table failed:"},
    {5006, "Delete data from table failed:"},
    {5007, "Update data in table failed:"},
    {5008, "Retrieve filename failed:"},
    {5009, "Move file object failed!"},
    {5010, "Create table failed:"},
    {5011, "SQL open failed:"},
    {5012, "SetParamEnd Failed:"},
    {5013, "GetRawData Failed:"},
    {5014, "Database system error!"},
    {5015, "Alter table failed :"},
    {5016, "Database search failed :"},
    {6001, "Database warning!"},
    {7001, "No active slide, Please open an existing slide, or create a new slide."},
    {7002, "No clearbook,You must create a clearbook first."},
    {7003, "You must assign a clearbook first. Please open/create a clearbook"},
    {7004, "Cannot load wallpaper. The format may be invalid format!"},
    {7005, "Unable to link clearbook!"},
    {7006, "Cannot find the link slide!"},
    {8001, "Are you sure you want to delete this clearbook?"},
    {8002, "Do you want to save the changes to this slide?"},
    {8003, "Are you sure you want to delete this slide?"},
    {8004, "Are you sure you want to remove these from the slide?"},
    {8005, "Do you want to close the active slide and open a new clearbook?"},
    {8006, "Do you want to close the active clearbook and open a new clearbook?"},
    {9501, "Save as a new Slide"},
    {9502, "[ ActiveClearbook, ActiveSlide ] is "},
    {9503, "Timeline Table"},
    {9504, "Image"},
    {9505, "Audio"},
    {9506, "Video"},
    {9507, "Button"},
    {9508, "Text"},
    {9509, "Memo"},
}};

// Constructed at the first call, so the list exists even when static initialisation elsewhere asks
// for it.
std::vector<TMessageEntry>& List() {
    // Owned for the program's whole run.
    static std::vector<TMessageEntry> list;
    return list;
}

}  // namespace

void BuildMessageList() {
    std::vector<TMessageEntry>& list = List();
    // A filled list marks the build as done; without this check a second call would append the
    // rows again.
    if (!list.empty()) return;
    list.reserve(kRows.size());
    for (const Row& r : kRows) list.push_back({r.id, r.text, KindOf(r.id)});
}

// Hands out the list itself, not a copy, so a reference taken before the build shows the rows
// afterwards.
const std::vector<TMessageEntry>& MessageCatalogue() { return List(); }

void GetMessageText(int id, std::string& text) {
    for (const TMessageEntry& e : List()) {
        if (e.Id == id) {
            text = e.Text;
            return;
        }
    }
    // An unknown id must not leave the caller's former text standing as if it were the message.
    text.clear();
}

std::string GetMessageText(int id) {
    std::string text;
    GetMessageText(id, text);
    return text;
}

MessageAnswer ShowMessageId(MessageSink* sink, int id, std::string_view suffix, MessageButtons buttons) {
    // Answered before the look-up. A question that nobody saw counts as No, so it is never taken
    // for consent.
    if (sink == nullptr) return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    std::string text = GetMessageText(id);
    // No separator is added, so any blank must be part of the text or the suffix. An id without a
    // row shows the suffix alone: 4000 with "Folder" shows "Folder".
    text.append(suffix);
    return sink->Show(id, text, buttons);
}
