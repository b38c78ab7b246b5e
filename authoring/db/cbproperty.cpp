// Building and applying the property text.
#include "authoring/db/cbproperty.h"

#include <charconv>
#include <optional>
#include <vector>

#include "authoring/db/cbrecords.h"

namespace {

// Key lengths: the values follow directly.
constexpr std::size_t kNameKey = 10;        // "Font_Name="
constexpr std::size_t kSizeKey = 10;        // "Font_Size="
constexpr std::size_t kFontColorKey = 11;   // "Font_Color="
constexpr std::size_t kStyleKey = 11;       // "Font_Style="
constexpr std::size_t kTransparentKey = 12; // "Transparent="
constexpr std::size_t kColorKey = 6;        // "Color="
constexpr std::size_t kDisableKey = 12;     // "DisableFlag="

// The first max characters of a UTF-8 text, never cutting a character.
std::string CutChars(std::string_view text, std::size_t max) {
    // Counts characters by their first bytes and cuts only where a new one begins. With max 1,
    // "aé" (bytes 61 C3 A9) stops at C3 and gives "a"; with max 2 the loop reaches the end and the
    // whole text is returned.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (count == max) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

const char* Flag(bool v) { return v ? "True" : "False"; }

// The order of these four lines is fixed, because ApplyFontLines finds them by number and not by
// key.
void AddFontLines(std::string& out, const TObjectLook& look) {
    out += "Font_Name=" + CutChars(look.FontName, kPropertyFontNameMax) + "\r\n";
    out += "Font_Size=" + std::to_string(look.BaseFontSize) + "\r\n";
    out += "Font_Color=" + std::to_string(look.FontColor) + "\r\n";
    out += "Font_Style=";
    // Each style that is set adds its number and a comma: styles 0 and 2 give "Font_Style=0,2,".
    for (int i = 0; i < 4; ++i)
        if (look.FontStyle[static_cast<std::size_t>(i)]) out += std::to_string(i) + ",";
    out += "\r\n";
}

// Splits at CR LF, a single CR or a single LF. Empty lines are kept so that the numbering holds:
// "A\r\n\r\nB" gives "A", "" and "B". The results are views into the text and must not outlive it.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last break counts as a line, but a final break does not add an empty one.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Line n (from 1) without its key; nothing when the text has no such line
// or the line is shorter than its key.
class Reader {
public:
    explicit Reader(std::string_view text) : lines_(Lines(text)) {}
    std::optional<std::string_view> Value(std::size_t n, std::size_t key) const {
        if (n == 0 || n > lines_.size() || lines_[n - 1].size() < key) return std::nullopt;
        return lines_[n - 1].substr(key);
    }

private:
    std::vector<std::string_view> lines_;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// A missing line or any word other than the two known ones leaves the flag as it was.
void SetFlag(std::optional<std::string_view> v, bool& flag) {
    if (!v) return;
    if (EqualsNoCase(*v, "True")) flag = true;
    else if (EqualsNoCase(*v, "False")) flag = false;
}

// The whole value must be a number that fits 32 bits, and out is written only then. "12" is taken,
// while "12pt", an empty value and "3000000000" leave the old number in place.
bool SetInt(std::optional<std::string_view> v, std::int32_t& out) {
    if (!v || v->empty()) return false;
    std::int32_t n = 0;
    const char* end = v->data() + v->size();
    const auto r = std::from_chars(v->data(), end, n);
    if (r.ec != std::errc() || r.ptr != end) return false;
    out = n;
    return true;
}

void ApplyFontLines(const Reader& r, TObjectLook& look) {
    if (auto name = r.Value(1, kNameKey); name && !name->empty())
        look.FontName = CutChars(*name, kPropertyFontNameMax);
    // The lower limit applies only to a size that was really read: 0 or -5 becomes 1, and an
    // unreadable size keeps the previous one.
    if (SetInt(r.Value(2, kSizeKey), look.BaseFontSize) && look.BaseFontSize < 1) look.BaseFontSize = 1;
    SetInt(r.Value(3, kFontColorKey), look.FontColor);
    // If the line exists it decides all four styles: "0,2," sets 0 and 2 and clears 1 and 3. If it
    // is missing, none of them changes.
    if (auto style = r.Value(4, kStyleKey)) {
        for (std::size_t i = 0; i < 4; ++i)
            look.FontStyle[i] = style->find(static_cast<char>('0' + i)) != std::string_view::npos;
    }
}

}  // namespace

std::string ConcatProperty(std::int32_t typeId, const TObjectLook& look) {
    std::string out;
    // The number of lines depends on the class: one for pictures, sound and video, seven for a
    // label, five for a button and six for a memo. ParseProperty expects exactly these positions,
    // so both switches must change together.
    switch (ObjClassOf(typeId)) {
    case ObjClass::Image:
    case ObjClass::Audio:
    case ObjClass::Video:
        break;
    case ObjClass::Label:
        AddFontLines(out, look);
        out += std::string("Transparent=") + Flag(look.Transparent) + "\r\n";
        out += "Color=" + std::to_string(look.Color) + "\r\n";
        break;
    case ObjClass::Button:
        AddFontLines(out, look);
        break;
    case ObjClass::Memo:
        AddFontLines(out, look);
        out += "Color=" + std::to_string(look.Color) + "\r\n";
        break;
    default:
        // Other types get an empty text, without even the DisableFlag line.
        return out;
    }
    out += std::string("DisableFlag=") + Flag(look.Disabled) + "\r\n";
    return out;
}

void ParseProperty(std::int32_t typeId, std::string_view text, TObjectLook& look) {
    // Values that are missing or unreadable keep what look already holds, so the caller's settings
    // act as defaults. The reader refers to text, which stays valid throughout this call.
    const Reader r(text);
    switch (ObjClassOf(typeId)) {
    case ObjClass::Image:
    case ObjClass::Audio:
    case ObjClass::Video:
        SetFlag(r.Value(1, kDisableKey), look.Disabled);
        break;
    case ObjClass::Label:
        ApplyFontLines(r, look);
        SetFlag(r.Value(5, kTransparentKey), look.Transparent);
        SetInt(r.Value(6, kColorKey), look.Color);
        SetFlag(r.Value(7, kDisableKey), look.Disabled);
        break;
    case ObjClass::Button:
        ApplyFontLines(r, look);
        SetFlag(r.Value(5, kDisableKey), look.Disabled);
        break;
    case ObjClass::Memo:
        ApplyFontLines(r, look);
        SetInt(r.Value(5, kColorKey), look.Color);
        SetFlag(r.Value(6, kDisableKey), look.Disabled);
        break;
    default:
        break;
    }
}
