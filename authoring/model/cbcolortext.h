// A colour as the text a slide keeps in Slide_BColor: the name of one of
// the 16 standard colours ("clBlack" 0 ... "clWhite" 16777215) when the
// colour is one of them, else "$" and eight upper-case hexadecimal digits
// of the value 0x00BBGGRR. The model's ColorFromName reads both back.
#pragma once
#include <QColor>
#include <cstdint>
#include <string>

std::string ColorToText(std::uint32_t bgr);

// Between Qt's colours and the 0x00BBGGRR values the slides and objects
// keep.
std::uint32_t BgrOf(const QColor& color);
QColor ColorOfBgr(std::uint32_t bgr);
