#include "authoring/model/cbmemowrap.h"

int TFixedMetric::Width(const std::string& text) const {
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;  // one per UTF-8 character
    return n * w_;
}

namespace {
// The length of the UTF-8 character that starts at i.
std::size_t CharLen(const std::string& s, std::size_t i) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}
}  // namespace

std::string WrapMemoText(const std::string& text, int limit, const TTextMetric& metric) {
    std::string t = text;
    int lineWidth = 0;        // the words placed on this line, each with its space
    std::size_t breakAt = 0;  // just after the line's last space
    bool haveBreak = false;   // the line has a space to break at
    std::string word;
    std::size_t i = 0;
    // Every insert puts the line feed at i, so that the next step starts
    // the new line there and measures what follows afresh.
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\r' || c == '\n') {
            lineWidth = 0;
            word.clear();
            haveBreak = false;
            ++i;
            continue;
        }
        if (c == ' ') {
            lineWidth += metric.Width(word + " ");
            word.clear();
            if (lineWidth < limit) {
                breakAt = i + 1;
                haveBreak = true;
                ++i;
            } else if (haveBreak) {
                t.insert(breakAt, 1, '\n');
                i = breakAt;
            } else {
                // The line's only word reaches the limit with its space:
                // the line ends after that space.
                t.insert(i + 1, 1, '\n');
                i = i + 1;
            }
            continue;
        }
        const std::size_t len = CharLen(t, i);
        const std::string withChar = word + t.substr(i, len);
        if (!word.empty() && metric.Width(withChar) >= limit) {
            t.insert(i, 1, '\n');  // the word alone is too wide: it breaks here
            continue;
        }
        if (haveBreak && lineWidth + metric.Width(withChar) >= limit) {
            t.insert(breakAt, 1, '\n');  // the whole word moves to the next line
            i = breakAt;
            continue;
        }
        word = withChar;
        i += len;
    }
    return t;
}
