// The word wrap of a memo object's design-time body: line feeds inserted
// into the text so that no line reaches the limit L (the panel's width
// less the width of "i"). A pure function over a font's widths, so that it
// is tested with a fixed-width metric and painted with the real font.
#pragma once
#include <string>

class TTextMetric {
public:
    virtual ~TTextMetric() = default;
    // The width in pixels of text (UTF-8) in the memo's font.
    virtual int Width(const std::string& text) const = 0;
};

// Every character the same width.
class TFixedMetric final : public TTextMetric {
public:
    explicit TFixedMetric(int charWidth) : w_(charWidth) {}
    int Width(const std::string& text) const override;

private:
    int w_;
};

// The text with line feeds inserted: a space ends a word, which is measured
// with its space; when the words of the line reach L the line breaks at the
// last space; a word that alone reaches L breaks in front of the character
// that reaches it. CR and LF end a line as they stand.
std::string WrapMemoText(const std::string& text, int limit, const TTextMetric& metric);
