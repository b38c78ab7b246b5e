// The property text: the lines of every class, styles, flags in any letter
// case, long font names, short and malformed texts, and build-then-apply.
#include "authoring/db/cbproperty.h"

#include <gtest/gtest.h>

#include <string>

#include "authoring/db/cbrecords.h"

namespace {

// Checks ConcatProperty and ParseProperty first apart, then as a pair. Sample gives the look that
// the build and apply tests start from; its name, size, font colour, styles and Transparent differ
// from TObjectLook's defaults, so a parser that reset a setting instead of leaving it would be
// noticed. Built texts are compared as whole strings. Applied texts are judged against a second
// Sample that the case's own function has edited, and the last test feeds built texts back into a
// look holding other values.
TObjectLook Sample() {
    TObjectLook l;
    l.FontName = "DejaVu Sans";
    l.BaseFontSize = 24;
    l.FontColor = 255;
    l.FontStyle[TObjectLook::Bold] = true;
    l.FontStyle[TObjectLook::Underline] = true;
    l.Transparent = true;
    l.Color = 16777215;
    l.Disabled = false;
    return l;
}

TEST(CbTablesProperty, TheLinesOfEveryClass) {
    // Bold is 0 and Underline is 2, so the styles read "0,2,": a comma follows each number, the
    // last one too.
    const std::string font = "Font_Name=DejaVu Sans\r\nFont_Size=24\r\nFont_Color=255\r\nFont_Style=0,2,\r\n";
    const struct {
        std::int32_t type;
        std::string text;
    } cases[] = {
        {1, "DisableFlag=False\r\n"},
        {98, "DisableFlag=False\r\n"},
        {101, "DisableFlag=False\r\n"},
        {201, "DisableFlag=False\r\n"},
        {kObjTypeLabel, font + "Transparent=True\r\nColor=16777215\r\nDisableFlag=False\r\n"},
        {kObjTypeButton, font + "DisableFlag=False\r\n"},
        {kObjTypeMemo, font + "Color=16777215\r\nDisableFlag=False\r\n"},
        {99, ""},
        {300, ""},
        {415, ""},
    };
    // The codes include the edges of ObjClassOf: 98 is the last image code, 99 is text, and 415,
    // between label 410 and button 420, belongs to no class with settings and gives an empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ConcatProperty(c.type, Sample()), c.text);
    }
    TObjectLook off = Sample();
    off.Disabled = true;
    // With no style set the line "Font_Style=" must still be written. The parser goes by place, so
    // leaving it out would put DisableFlag where the styles are expected.
    off.FontStyle = {};
    off.FontColor = -16777201;
    EXPECT_EQ(ConcatProperty(201, off), "DisableFlag=True\r\n");
    EXPECT_EQ(ConcatProperty(kObjTypeButton, off),
              "Font_Name=DejaVu Sans\r\nFont_Size=24\r\nFont_Color=-16777201\r\nFont_Style=\r\nDisableFlag=True\r\n");
}

TEST(CbTablesProperty, FontNamesAreCutTo31Characters) {
    TObjectLook l = Sample();
    l.FontName = std::string(40, 'N');
    const std::string text = ConcatProperty(kObjTypeLabel, l);
    // The first line is then "Font_Name=" (10 characters) plus 31, the 41 characters that the
    // header promises.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Font_Name=" + std::string(31, 'N'));
    TObjectLook parsed;
    // The parser gets 40 letters directly, so it must cut by itself and not rely on the builder
    // having done so.
    ParseProperty(kObjTypeLabel, "Font_Name=" + std::string(40, 'M') + "\r\n", parsed);
    EXPECT_EQ(parsed.FontName, std::string(31, 'M'));
    // A name of wide characters is cut between characters, never inside one.
    l.FontName.clear();
    // Each of these characters takes two bytes, so 35 of them are 70 bytes. Cutting to 31
    // characters leaves 62 bytes; a cut at 31 bytes would split the sixteenth character.
    for (int i = 0; i < 35; ++i) l.FontName += "\xC3\xA9";  // é
    ParseProperty(kObjTypeButton, ConcatProperty(kObjTypeButton, l), parsed);
    EXPECT_EQ(parsed.FontName.size(), 62u);
}

// Each applied on the sample: what the text changes.
TEST(CbTablesProperty, ApplyingTexts) {
    // A case names only what its text changes. What its function leaves alone must keep the Sample
    // value, so settings altered by mistake fail as well.
    const struct {
        const char* name;
        std::int32_t type;
        std::string text;
        void (*expect)(TObjectLook&);  // turns the sample into the expected look
    } cases[] = {
        {"styles 3,0,", kObjTypeLabel, "Font_Name=A\r\nFont_Size=9\r\nFont_Color=1\r\nFont_Style=3,0,\r\n",
         [](TObjectLook& l) {
             l.FontName = "A";
             l.BaseFontSize = 9;
             l.FontColor = 1;
             // The listed styles replace the old set and are not added to it: 3 and 0 give
             // StrikeOut and Bold, and the sample's Underline goes. Their order in the text does
             // not matter.
             l.FontStyle = {true, false, false, true};
         }},
        {"no style", kObjTypeButton, "Font_Name=A\r\nFont_Size=9\r\nFont_Color=1\r\nFont_Style=\r\n",
         [](TObjectLook& l) {
             l.FontName = "A";
             l.BaseFontSize = 9;
             l.FontColor = 1;
             // An empty style list is a value and clears the styles, unlike an empty name or
             // number, which changes nothing.
             l.FontStyle = {};
         }},
        {"TRUE in capitals", 1, "DisableFlag=TRUE\r\n", [](TObjectLook& l) { l.Disabled = true; }},
        {"true, LF alone", 201, "DisableFlag=true\n", [](TObjectLook& l) { l.Disabled = true; }},
        {"another word", 101, "DisableFlag=Yes\r\n", [](TObjectLook&) {}},
        {"empty media text", 1, "", [](TObjectLook&) {}},
        {"six-line label: Disabled untouched", kObjTypeLabel,
         "Font_Name=B\rFont_Size=30\rFont_Color=7\rFont_Style=1,\rTransparent=False\rColor=-5\r",
         [](TObjectLook& l) {
             l.FontName = "B";
             l.BaseFontSize = 30;
             l.FontColor = 7;
             l.FontStyle = {false, true, false, false};
             l.Transparent = false;
             l.Color = -5;
         }},
        {"memo", kObjTypeMemo,
         "Font_Name=C\r\nFont_Size=10\r\nFont_Color=2\r\nFont_Style=\r\nColor=3\r\nDisableFlag=True\r\n",
         [](TObjectLook& l) {
             l.FontName = "C";
             l.BaseFontSize = 10;
             l.FontColor = 2;
             l.FontStyle = {};
             // A memo has no Transparent line, so its fifth line is Color, and the sample's
             // Transparent stays true.
             l.Color = 3;
             l.Disabled = true;
         }},
        {"lines by place, not by key", kObjTypeButton, "Font_Size=Arial\r\nFont_Name=11\r\n",
         [](TObjectLook& l) {
             // Both keys are ten characters long with their equals sign, so skipping the expected
             // key's length leaves "Arial" for the name and "11" for the size.
             l.FontName = "Arial";
             l.BaseFontSize = 11;
         }},
        {"text and OLE objects take nothing", 99, "DisableFlag=True\r\n", [](TObjectLook&) {}},
        {"OLE", 300, "Font_Name=Z\r\nDisableFlag=True\r\n", [](TObjectLook&) {}},
        // Malformed: the settings they cannot give stay.
        {"two lines of a label", kObjTypeLabel, "Font_Name=D\r\nFont_Size=40\r\n",
         [](TObjectLook& l) {
             l.FontName = "D";
             l.BaseFontSize = 40;
         }},
        {"numbers that do not convert", kObjTypeLabel,
         "Font_Name=E\r\nFont_Size=big\r\nFont_Color=\r\nFont_Style=2,\r\nTransparent=maybe\r\nColor=12x\r\n"
         "DisableFlag=True\r\n",
         [](TObjectLook& l) {
             // Size 24, both colours and Transparent stay. "12x" is refused as a whole and not
             // read as 12, and the bad lines do not stop DisableFlag after them from being
             // applied.
             l.FontName = "E";
             l.FontStyle = {false, false, true, false};
             l.Disabled = true;
         }},
        {"a number too large", kObjTypeMemo, "Font_Name=F\r\nFont_Size=99999999999\r\n",
         [](TObjectLook& l) { l.FontName = "F"; }},
        {"a size below 1 becomes 1", kObjTypeButton, "Font_Name=G\r\nFont_Size=-4\r\n",
         [](TObjectLook& l) {
             l.FontName = "G";
             // -4 does convert, so it is raised to 1; text that is no number would have left 24.
             l.BaseFontSize = 1;
         }},
        {"lines shorter than their keys", kObjTypeLabel, "F\r\nFo\r\n\r\nFont\r\nT\r\nC\r\nD\r\n", [](TObjectLook&) {}},
        {"an empty name", kObjTypeButton, "Font_Name=\r\n", [](TObjectLook&) {}},
        {"binary noise", kObjTypeMemo, std::string("\0\xff\r\r\n\n\x80", 7), [](TObjectLook&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TObjectLook got = Sample();
        ParseProperty(c.type, c.text, got);
        TObjectLook want = Sample();
        c.expect(want);
        // The fields are compared singly, so that a failure names the setting that went wrong.
        EXPECT_EQ(got.FontName, want.FontName);
        EXPECT_EQ(got.BaseFontSize, want.BaseFontSize);
        EXPECT_EQ(got.FontColor, want.FontColor);
        EXPECT_EQ(got.FontStyle, want.FontStyle);
        EXPECT_EQ(got.Transparent, want.Transparent);
        EXPECT_EQ(got.Color, want.Color);
        EXPECT_EQ(got.Disabled, want.Disabled);
    }
}

TEST(CbTablesProperty, BuildThenApplyRestoresEveryValue) {
    TObjectLook a;
    a.FontName = std::string(31, 'x');
    a.BaseFontSize = 2147483647;
    // Written as a difference because 2147483648 does not fit an int, so the minimum cannot be a
    // plain negated literal.
    a.FontColor = -2147483647 - 1;
    a.FontStyle = {true, true, true, true};
    a.Transparent = true;
    a.Color = -2147483647 - 1;
    a.Disabled = true;
    TObjectLook b;
    // b differs from a in every field, so a setting that the text failed to carry cannot match by
    // chance.
    b.FontName = "Serif";
    b.BaseFontSize = 1;
    b.FontColor = 0;
    b.FontStyle = {false, true, false, true};
    b.Transparent = false;
    b.Color = 0x00FFFFFF;
    b.Disabled = false;
    // The longest text the builder makes (11-character numbers, both flags
    // False) fits the column.
    TObjectLook longest = a;
    longest.BaseFontSize = -2147483647 - 1;
    longest.Transparent = false;
    longest.Disabled = false;
    // The lines with their endings are 43, 23, 24, 21, 19, 19 and 19 characters: 31 letters of
    // name, three numbers of 11 characters, "0,1,2,3," for the styles and "False" twice.
    EXPECT_EQ(ConcatProperty(kObjTypeLabel, longest).size(), 168u);
    for (std::int32_t type : {kObjTypeLabel, kObjTypeButton, kObjTypeMemo, 1, 101, 201}) {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(type * 10 + k);
            const TObjectLook& from = k == 0 ? a : b;
            // Start from the other look, so that every value must come from the text.
            TObjectLook to = k == 0 ? b : a;
            ParseProperty(type, ConcatProperty(type, from), to);
            EXPECT_EQ(to.Disabled, from.Disabled);
            // Only a label's text has all seven settings, so only here can the whole look be
            // compared. A button lacks Transparent and Color, a memo lacks Transparent, and those
            // keep the starting look's values.
            if (ObjClassOf(type) == ObjClass::Label) {
                EXPECT_EQ(to, from);
            }
            if (ObjClassOf(type) == ObjClass::Button || ObjClassOf(type) == ObjClass::Memo) {
                EXPECT_EQ(to.FontName, from.FontName);
                EXPECT_EQ(to.BaseFontSize, from.BaseFontSize);
                EXPECT_EQ(to.FontColor, from.FontColor);
                EXPECT_EQ(to.FontStyle, from.FontStyle);
            }
            if (ObjClassOf(type) == ObjClass::Memo) {
                EXPECT_EQ(to.Color, from.Color);
            }
        }
    }
}

}  // namespace
