// The property text of a slide object (column Spec_Property): the settings
// that have no column of their own, as lines "key=value" each ended by
// carriage return and line feed. Which lines an object has, and in which
// order, depends only on its type code:
//   image, audio, video  DisableFlag
//   label                Font_Name, Font_Size, Font_Color, Font_Style, Transparent, Color, DisableFlag
//   button               Font_Name, Font_Size, Font_Color, Font_Style, DisableFlag
//   memo                 Font_Name, Font_Size, Font_Color, Font_Style, Color, DisableFlag
//   anything else        none
// The object's bodies keep these settings in their controls; TObjectLook is
// the plain record through which the object's ConcatProperty and
// ParseProperty read and set them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TObjectLook {
    enum Style { Bold = 0, Italic = 1, Underline = 2, StrikeOut = 3 };

    std::string FontName;  // face name, UTF-8
    std::int32_t BaseFontSize = 18;  // points at zoom 100
    std::int32_t FontColor = 0;      // 0x00BBGGRR, or a negative system colour
    std::array<bool, 4> FontStyle{};  // by Style
    bool Transparent = false;         // a label paints no background
    std::int32_t Color = 16777215;    // background of a label or memo
    bool Disabled = false;            // never shown or played at play time

    bool operator==(const TObjectLook&) const = default;
};

// The longest face name a property text keeps (its line stays within 41
// characters).
constexpr std::size_t kPropertyFontNameMax = 31;

// The property text of an object of that type.
std::string ConcatProperty(std::int32_t typeId, const TObjectLook& look);
// Applies a property text, line by line in the type's order; the keys are
// not looked at. A missing line, a line shorter than its key, a number that
// does not convert, an empty name, or a flag other than True or False (in
// any letter case) leaves that setting as it was; a size below 1 becomes 1;
// a name is cut to 31 characters. Lines end at CR LF, CR or LF.
void ParseProperty(std::int32_t typeId, std::string_view text, TObjectLook& look);
