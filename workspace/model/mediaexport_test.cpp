// The export table: picture extensions convert (any letter case, or the
// filter's when none), other names copy the stored file, and media without
// a known extension export nothing when the name has none.
#include <gtest/gtest.h>

#include "workspace/model/mediaexport.h"

namespace {

// Runs two tables of cases through PlanMediaExport and PrepareMediaExport and compares the answers
// field by field. PlanTable feeds a name, a media type and a filter index; the kind and the file
// name are compared for every row, the image type and the failure message only for the kind that
// uses them. MenuPreparationTable feeds the type alone. Every check is an EXPECT, so one bad row
// does not hide the rest, and the streamed name or type tells which row failed.
TEST(WsPropExport, PlanTable) {
    using K = MediaExportPlan::Kind;
    struct Case {
        std::string name;
        int type, filter;
        K kind;
        std::string out;
        int imageType, msg;
    };
    // In the /d.x/a row the dot belongs to the folder, so the name counts as having no extension
    // and filter 7 appends .gif. A .jpg name converts, while the .jpeg row is copied.
    const Case cases[] = {
        {"/d/a.JPG", 1, 1, K::ConvertImage, "/d/a.JPG", 3, 0},
        {"/d/a.jpg", 5, 1, K::ConvertImage, "/d/a.jpg", 3, 0},
        {"/d/a", 1, 4, K::ConvertImage, "/d/a.png", 5, 0},
        {"/d/a", 1, 0, K::ConvertImage, "/d/a.bmp", 1, 0},
        {"/d/a.jpeg", 3, 2, K::CopyStored, "/d/a.jpeg", 0, 1005},
        {"/d.x/a", 3, 7, K::ConvertImage, "/d.x/a.gif", 8, 0},
        {"/d/i", 9, 1, K::CopyStored, "/d/i.ico", 0, 0},
        {"/d/w.emf", 10, 1, K::CopyStored, "/d/w.emf", 0, 0},
        {"/d/s", 102, 2, K::CopyStored, "/d/s.mid", 0, 1006},
        {"/d/s", 104, 1, K::Nothing, "/d/s", 0, 1006},
        {"/d/s.au", 104, 1, K::CopyStored, "/d/s.au", 0, 1006},
        {"/d/v", 201, 1, K::CopyStored, "/d/v.avi", 0, 1006},
        {"/d/v", 202, 1, K::Nothing, "/d/v", 0, 1006},
        {"/d/o.bin", 300, 1, K::CopyStored, "/d/o.bin", 0, 1006},
        {"", 1, 1, K::Nothing, "", 0, 0},
    };
    for (const Case& c : cases) {
        const MediaExportPlan p = PlanMediaExport(c.name, c.type, c.filter);
        EXPECT_EQ(p.kind, c.kind) << c.name << " " << c.type;
        EXPECT_EQ(p.fileName, c.out) << c.name << " " << c.type;
        if (c.kind == K::ConvertImage) {
            EXPECT_EQ(p.imageType, c.imageType) << c.name;
        }
        if (c.kind == K::CopyStored) {
            EXPECT_EQ(p.failMessage, c.msg) << c.name << " " << c.type;
        }
    }
}

}  // namespace

namespace {

// The menus' preparation by type: filter, preset index, write-back and
// whether the video fit items show.
TEST(WsPropExport, MenuPreparationTable) {
    struct Case {
        int type;
        const char* filterStart;
        int index;
        bool update, fits;
    };
    // The index is a filter number as PlanTable feeds it: type 8 presets 7 here, and there filter
    // 7 yields image type 8.
    const Case cases[] = {
        {1, "BMP( *.bmp)", 1, true, true},   {3, "BMP( *.bmp)", 2, true, true},
        {8, "BMP( *.bmp)", 7, true, true},   {2, "BMP( *.bmp)", 0, true, true},
        {9, "Icon( *.ico)", 1, false, true}, {10, "Metafile( *.wmf)", 1, false, true},
        {101, "WAV(", 1, false, false},      {103, "WAV(", 3, false, false},
        {104, "WAV(", 0, false, false},      {201, "AVI(*.avi)", 1, false, true},
        {202, "AVI(*.avi)", 0, false, true}, {99, "", 0, false, true},
    };
    for (const Case& c : cases) {
        const MediaExportDialog d = PrepareMediaExport(c.type);
        // rfind from position 0 can match only at the start, which makes this a prefix test; the
        // rest of the filter text is left open.
        EXPECT_EQ(d.filter.rfind(c.filterStart, 0), 0u) << c.type;
        EXPECT_EQ(d.filterIndex, c.index) << c.type;
        EXPECT_EQ(d.updateImage, c.update) << c.type;
        EXPECT_EQ(d.videoFits, c.fits) << c.type;
    }
}

}  // namespace
