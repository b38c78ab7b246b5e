// Slide objects without the database: geometry and font size at the zoom,
// the time window at design and play time, the media of audio and video
// objects on the platform's fake player, the play start and end of a slide
// per class, the colour names of a slide, and the memo's word wrap.
#include <gtest/gtest.h>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbmemowrap.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbviews.h"
#include "authoring/model/cbzoom.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfake.h"

namespace {

struct Env {
    Env() {
        BuildMessageList();
        session.sink = &sink;
        st.session = &session;
        st.views = &views;
        st.bodies = &bodies;
        st.handles = &handles;
        st.newPlayer = [this](QObject* parent) -> tessarin::MediaPlayer* {
            auto* p = static_cast<tessarin::FakeMediaPlayer*>(fakes.Services().newPlayer(parent));
            p->SetDuration(duration);
            p->SetVideoSize(videoSize);
            p->SetSizeLater(sizeLater);
            return p;
        };
    }
    // An object shown on its own slide.
    TDbObject* Show(TsObject rec) {
        TDbObject* o = slide.ObjectList.Append(rec);
        o->OID = oid;
        o->ShowObject(nullptr);
        return o;
    }
    RecordingObjectView& ViewOf(TDbObject* o) { return *static_cast<RecordingObjectView*>(o->View()); }

    tessarin::FakeServices fakes;
    RecordingSink sink;
    DbSession session;
    RecordingViews views;
    RecordingViewFactory bodies;
    RecordingHandlesFactory handles;
    TAuthoringState st;
    TDbSlide slide{st, TsSlide{}};
    qint64 duration = 1000;
    QSize videoSize{0, 0};
    bool sizeLater = false;
    std::string oid = "0000000000000001";  // a stored object unless a test says otherwise
};

TsObject Rec(std::int32_t type, std::int32_t barLeft = 100, std::int32_t barWidth = 50) {
    TsObject o;
    o.Obj_TypeId = type;
    o.Title = "t";
    o.MediaPath = "/media/clip";
    o.Bar_Left = barLeft;
    o.Bar_Width = barWidth;
    o.Left_S = 200;
    o.Top_S = 40;
    o.Width_S = 100;
    o.Height_S = 60;
    return o;
}

std::string Property(std::int32_t type, std::int32_t baseSize, bool disabled) {
    TObjectLook look;
    look.FontName = "Sans";
    look.BaseFontSize = baseSize;
    look.Disabled = disabled;
    return ConcatProperty(type, look);
}

TEST(CbModelZoom, GeometryAndFontSizeFollowTheZoom) {
    Env e;
    e.st.ZoomPercent = 25;  // f = 0.5
    TsObject label = Rec(kObjTypeLabel);
    label.Spec_Property = Property(kObjTypeLabel, 18, false);
    TDbObject* o = e.Show(label);
    EXPECT_EQ(o->Left, 100);
    EXPECT_EQ(o->Top, 20);
    EXPECT_EQ(e.ViewOf(o).bounds[0], (BodyRect{100, 20, 50, 30}));
    EXPECT_EQ(e.ViewOf(o).fontSize, 9);
    EXPECT_FALSE(e.st.SlideModified);

    TsObject tiny = Rec(kObjTypeLabel);
    tiny.Spec_Property = Property(kObjTypeLabel, 1, false);
    EXPECT_EQ(e.ViewOf(e.Show(tiny)).fontSize, 1);

    // A row from before the full-scale columns keeps its pixels at zoom 100.
    e.st.ZoomPercent = 100;
    TsObject old = Rec(1);
    old.Left_S = old.Top_S = old.Width_S = old.Height_S = 0;
    old.Left = 7;
    old.Top = 9;
    old.Width = 33;
    old.Height = 21;
    TDbObject* p = e.Show(old);
    EXPECT_EQ((BodyRect{p->Left, p->Top, p->Width, p->Height}), (BodyRect{7, 9, 33, 21}));
    EXPECT_DOUBLE_EQ(p->Width_S, 33);
    // A label without property text gets one, and the slide is modified.
    TDbObject* q = e.Show(Rec(kObjTypeLabel));
    EXPECT_FALSE(q->Spec_Property.empty());
    EXPECT_TRUE(e.st.SlideModified);
}

TEST(CbModelZoom, FactorAndColourNames) {
    EXPECT_DOUBLE_EQ(ZoomFactor(25), 0.5);
    EXPECT_DOUBLE_EQ(ZoomFactor(100), 1.0);
    EXPECT_EQ(ScaledToZoom(-3.9, 1.0), -3);
    // A pixel divided by f and stored in single precision comes back whole.
    const double f = ZoomFactor(39);
    for (int px : {80, 299, 300, 641})
        EXPECT_EQ(ScaledToZoom(static_cast<float>(px / f), f), px) << px;
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    } cases[] = {{"clBlack", 0},      {"clWhite", 16777215}, {"clRed", 0x0000FF}, {"CLBLUE", 0xFF0000},
                 {"$00FF8040", 0xFF8040}, {"16777215", 16777215}, {"", std::nullopt}, {"clPink", std::nullopt},
                 {"$", std::nullopt}, {"12x", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ColorFromName(c.text), c.want) << c.text;
}

TEST(CbModelTime, BodyShowsInsideItsWindowAtDesignAndPlayTimeAndNeverWhenDisabled) {
    Env e;
    TsObject image = Rec(1);
    image.Spec_Property = Property(1, 18, false);
    TsObject disabled = Rec(1);
    disabled.Spec_Property = Property(1, 18, true);
    TDbObject* o = e.Show(image);
    TDbObject* d = e.Show(disabled);
    EXPECT_TRUE(d->Disabled);
    for (auto [pos, in] : {std::pair{99, false}, {100, true}, {150, true}, {151, false}}) {
        e.st.PlayPosition = pos;
        e.st.PlayMode = false;
        e.slide.DesignTimePlay();
        EXPECT_EQ(e.ViewOf(o).visible[0], in) << "design " << pos;
        EXPECT_EQ(e.ViewOf(d).visible[0], in) << "design disabled " << pos;
        e.st.PlayMode = true;
        e.slide.PlayTimePlay();
        EXPECT_EQ(e.ViewOf(o).visible[0], in) << "play " << pos;
        EXPECT_FALSE(e.ViewOf(d).visible[0]) << "play disabled " << pos;
    }
    // Text files and OLE objects have no bodies in either mode.
    EXPECT_EQ(e.Show(Rec(99))->View(), nullptr);
    EXPECT_EQ(e.Show(Rec(300))->ActiveMedia(), nullptr);
}

TEST(CbModelMedia, NewAudioObjectTakesItsBarFromTheSoundsLength) {
    Env e;
    e.duration = 2500;
    e.oid = "-1";
    EXPECT_EQ(e.Show(Rec(101))->Bar_Width, 251);
    e.oid = "0000000000000002";  // a stored object keeps its bar
    EXPECT_EQ(e.Show(Rec(101, 0, 77))->Bar_Width, 77);
}

TEST(CbModelMedia, AVideoTakesItsNaturalSizeWhenThePlayerKnowsIt) {
    Env e;
    e.videoSize = QSize(320, 240);
    TDbObject* stored = e.Show(Rec(201, 0, 77));  // a stored clip is measured too, and keeps its bar
    EXPECT_EQ(stored->VideoWidth, 320);
    EXPECT_EQ(stored->VideoHeight, 240);
    EXPECT_EQ(stored->Bar_Width, 77);

    // A back end that reads the header after Open: 0x0 until it does.
    e.sizeLater = true;
    e.videoSize = QSize(640, 480);
    TDbObject* later = e.Show(Rec(201));
    EXPECT_EQ(later->VideoWidth, 0);
    EXPECT_EQ(later->VideoHeight, 0);
    auto* player = static_cast<tessarin::FakeMediaPlayer*>(later->Player());
    player->RevealVideoSize();
    EXPECT_EQ(later->VideoWidth, 640);
    EXPECT_EQ(later->VideoHeight, 480);
    EXPECT_EQ(e.Show(Rec(101))->VideoWidth, 0);  // a sound has no picture size
}

TEST(CbModelMedia, AFailedOpenShowsOneMessageAndIsNotRetried) {
    Env e;
    TsObject audio = Rec(101);
    audio.MediaPath.clear();  // the fake player cannot open it
    audio.Spec_Property = Property(101, 18, false);
    TDbObject* o = e.Show(audio);
    e.st.PlayPosition = 120;
    e.slide.PrepareObjectsForPlay();
    e.slide.EnterPlayMode();
    for (int tick = 0; tick < 5; ++tick) e.slide.PlayTimePlay();
    o->OpenMedia();
    ASSERT_EQ(e.sink.shown.size(), 1u);
    EXPECT_EQ(e.sink.shown[0].id, 1019);
    EXPECT_EQ(o->MediaReady, 0);
    EXPECT_EQ(e.views.calls.back(), "SetTimeEditReadOnly 1");
}

TEST(CbModelMedia, AVideoPastItsBarClosesAndASoundMovedBeforeItsBarKeepsPlaying) {
    Env e;
    TsObject video = Rec(201);
    video.Spec_Property = Property(201, 18, false);
    TsObject audio = Rec(101);
    audio.Spec_Property = Property(101, 18, false);
    TDbObject* v = e.Show(video);
    TDbObject* a = e.Show(audio);
    e.st.PlayPosition = 120;
    e.slide.PrepareObjectsForPlay();
    e.slide.EnterPlayMode();
    e.slide.PlayTimePlay();
    ASSERT_EQ(v->Player()->State(), tessarin::PlayState::Playing);
    ASSERT_EQ(a->Player()->State(), tessarin::PlayState::Playing);
    EXPECT_TRUE(e.ViewOf(v).visible[0]);
    EXPECT_EQ(e.ViewOf(v).video, v->Player());

    e.st.PlayPosition = 50;  // the sound is not stopped before its bar
    e.slide.PlayTimePlay();
    EXPECT_EQ(a->Player()->State(), tessarin::PlayState::Playing);
    e.st.PlayPosition = 151;
    e.slide.PlayTimePlay();
    EXPECT_EQ(v->Player()->State(), tessarin::PlayState::Stopped);
    EXPECT_FALSE(e.ViewOf(v).visible[0]);
    EXPECT_EQ(e.ViewOf(v).video, nullptr);
    EXPECT_EQ(v->PlayerTag, 0);
    EXPECT_EQ(a->Player()->State(), tessarin::PlayState::Stopped);
    EXPECT_TRUE(e.sink.shown.empty());
}

TEST(CbModelPlay, PlayStartAndEndPerClass) {
    // Each object at a position inside its window (in) or outside it; what
    // the design body (D) and the play body (P) show after the start and
    // after the end of the play.
    struct Case {
        std::int32_t type;
        bool in, disabled;
        bool startD, startP, endD, endP;
    } cases[] = {
        {kObjTypeButton, true, false, false, true, true, false},
        {kObjTypeButton, true, true, false, false, true, false},
        {kObjTypeButton, false, false, false, false, false, false},
        {kObjTypeMemo, true, false, false, true, true, false},
        {kObjTypeMemo, true, true, false, false, true, false},
        {1, true, false, true, false, true, false},
        {1, true, true, false, false, true, false},
        {101, true, false, false, false, true, false},
        {201, true, true, false, false, true, false},
        {201, true, false, false, false, true, false},  // shown by the first tick, not the start
        {kObjTypeLabel, false, false, false, false, false, false},
        {kObjTypeLabel, true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        Env e;
        TsObject rec = Rec(c.type);
        rec.Spec_Property = Property(c.type, 18, c.disabled);
        rec.Caption = "go";
        TDbObject* o = e.Show(rec);
        e.st.PlayPosition = c.in ? 120 : 10;
        e.slide.PrepareObjectsForPlay();
        e.slide.EnterPlayMode();
        const std::string what = std::to_string(c.type) + (c.in ? " in" : " out") + (c.disabled ? " disabled" : "");
        EXPECT_EQ(e.ViewOf(o).visible[0], c.startD) << what;
        EXPECT_EQ(e.ViewOf(o).visible[1], c.startP) << what;
        EXPECT_TRUE(e.ViewOf(o).playMenus) << what;
        EXPECT_EQ(e.ViewOf(o).cursor, 0) << what;
        e.slide.LeavePlayMode();
        e.slide.RestoreObjectsAfterPlay();
        EXPECT_FALSE(e.st.PlayMode);
        EXPECT_FALSE(e.ViewOf(o).playMenus) << what;
        if (c.type == kObjTypeLabel) continue;  // a label is left as the play left it
        EXPECT_EQ(e.ViewOf(o).visible[0], c.endD) << what;
        EXPECT_EQ(e.ViewOf(o).visible[1], c.endP) << what;
    }
}

TEST(CbModelPlay, ALinkedObjectShowsThePointingCursorOnlyAtPlayTime) {
    Env e;
    TsObject linked = Rec(1);
    linked.Obj_Link_CBId = 3;
    linked.Obj_Link_SlideId = 4;
    linked.Spec_Property = Property(1, 18, false);
    TDbObject* o = e.Show(linked);
    e.slide.EnterPlayMode();
    EXPECT_EQ(e.ViewOf(o).cursor, 53);
    e.slide.LeavePlayMode();
    EXPECT_EQ(e.ViewOf(o).cursor, 0);
}

TEST(CbModelPlay, LeavingPlayWithADeletedObjectRestoresTheOthers) {
    Env e;
    TsObject rec = Rec(1);
    rec.Spec_Property = Property(1, 18, false);
    TDbObject* gone = e.Show(rec);
    TDbObject* kept = e.Show(rec);
    e.slide.EnterPlayMode();
    gone->DeleteObjectOnScreen();
    e.slide.PlayTimePlay();
    e.slide.LeavePlayMode();
    e.slide.RestoreObjectsAfterPlay();
    EXPECT_EQ(gone->View(), nullptr);
    EXPECT_FALSE(e.ViewOf(kept).playMenus);
    EXPECT_EQ(e.views.calls.back(), "SetTimeEditReadOnly 0");
}

TEST(CbModelPlay, AMemoWithoutMediaShowsMemoAndPlaysItsTextAtFullScale) {
    Env e;
    e.st.ZoomPercent = 25;
    TsObject memo = Rec(kObjTypeMemo);
    memo.MediaPath.clear();
    memo.Spec_Property = Property(kObjTypeMemo, 18, false);
    TDbObject* o = e.Show(memo);
    EXPECT_EQ(e.ViewOf(o).designText, "Memo");
    e.ViewOf(o).designText = "edited";
    e.st.PlayPosition = 100;
    e.slide.PrepareObjectsForPlay();
    EXPECT_EQ(e.ViewOf(o).playText, "edited");
    EXPECT_EQ(e.ViewOf(o).bounds[1], (BodyRect{200, 40, 100, 60}));
    EXPECT_EQ(e.ViewOf(o).fontSize, 18);
    EXPECT_TRUE(e.ViewOf(o).visible[1]);
}

TEST(CbModelSlide, ShowSlideSetsTheBackgroundAndAnUnreadablePictureIsDropped) {
    Env e;
    e.st.images = &e.fakes.images;
    e.st.ZoomPercent = 25;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    e.fakes.images.SetPicture("/pics/back.bmp", picture);
    e.slide.Slide_BColor = "clRed";
    e.slide.Slide_Gradient = 1;
    e.slide.Slide_BGroundX = "2";
    e.slide.BackgroundPath = "/pics/back.bmp";
    e.slide.ShowSlide(nullptr);
    const std::vector<std::string> want = {"SetBackVisible 0",    "SetBackColor 255",       "SetGradientColors 255 16777215",
                                           "SetBackgroundStyle 2", "SetBackBitmap 20x10",   "NewTimeLineSlide ",
                                           "SetBackVisible 1",    "SetZoomBoxVisible 1"};
    EXPECT_EQ(e.views.calls, want);
    EXPECT_TRUE(e.sink.shown.empty());

    e.views.calls.clear();
    e.slide.Slide_Gradient = 0;
    e.slide.BackgroundPath = "/pics/missing.bmp";
    e.slide.ShowSlide(nullptr);
    ASSERT_EQ(e.sink.shown.size(), 1u);
    EXPECT_EQ(e.sink.shown[0].id, 7004);
    EXPECT_EQ(e.slide.BackgroundPath, "");
    EXPECT_EQ(e.views.calls[2], "SetGradientColors 255 255");
    EXPECT_EQ(e.views.calls[4], "SetBackBitmap 0x0");
}

RecordingHandles* HandlesOf(TDbObject* o) { return static_cast<RecordingHandles*>(o->Handles()); }

TEST(CbAuthorSelection, HandlesComeWithTheSelectionAndFollowTheBody) {
    Env e;
    e.st.PlayPosition = 120;
    TDbObject* a = e.Show(Rec(kObjTypeLabel));
    TDbObject* b = e.Show(Rec(kObjTypeMemo));
    TDbObject* text = e.Show(Rec(99));  // a text file: no body, no handles
    TObjSelList& sel = e.slide.SelList;

    sel.SelectOnly(a);
    ASSERT_NE(HandlesOf(a), nullptr);
    EXPECT_TRUE(a->IsSelected);
    EXPECT_EQ(HandlesOf(a)->body, (BodyRect{200, 40, 100, 60}));
    EXPECT_TRUE(HandlesOf(a)->visible);
    // Added twice, selected once; SelectOnly frees the others' handles.
    sel.AddSelected(b);
    sel.AddSelected(a);
    EXPECT_EQ(sel.items, (std::vector<TDbObject*>{b, a}));
    sel.AddSelected(text);
    EXPECT_EQ(HandlesOf(text)->attached, 0);
    sel.SelectOnly(b);
    EXPECT_EQ(sel.items, std::vector<TDbObject*>{b});
    EXPECT_FALSE(a->IsSelected);
    EXPECT_EQ(a->Handles(), nullptr);
    EXPECT_EQ(text->Handles(), nullptr);

    // Outside its time window the body and its handles hide, and come back.
    e.st.PlayPosition = 500;
    b->DesignTimePlayObject();
    EXPECT_FALSE(HandlesOf(b)->visible);
    sel.ShowAllAttach();
    EXPECT_FALSE(HandlesOf(b)->visible);
    e.st.PlayPosition = 120;
    b->DesignTimePlayObject();
    EXPECT_TRUE(HandlesOf(b)->visible);
    sel.HideAllAttach();
    EXPECT_FALSE(HandlesOf(b)->visible);
    sel.ShowAllAttach();
    EXPECT_TRUE(HandlesOf(b)->visible);
    // A new zoom places them again around the new geometry.
    e.st.ZoomPercent = 25;
    b->ShowObject(nullptr);
    EXPECT_EQ(HandlesOf(b)->body, (BodyRect{100, 20, 50, 30}));

    sel.RemoveSelected(b);
    EXPECT_TRUE(sel.Empty());
    EXPECT_EQ(b->Handles(), nullptr);
    sel.AddSelected(a);
    sel.ClearSelection();
    EXPECT_FALSE(a->IsSelected);

    // Stacking on the screen goes to the body.
    a->BringToFront();
    a->SendToBack();
    EXPECT_EQ(e.ViewOf(a).restacked, (std::vector<int>{1, -1}));
}

TEST(CbAuthorSelection, RestackingKeepsTheSelectionsOrderAndIndexesGo1000Apart) {
    struct Case {
        const char* what;
        std::vector<int> selected;  // positions in the list, in selection order
        int mode;
        std::string order;
        std::vector<double> index;  // of the list, in its new order
    };
    const Case cases[] = {
        {"two to the top", {2, 0}, 0, "bdac", {1000, 3000, 4000, 5000}},
        {"the top one stays on top", {3}, 0, "abcd", {0, 1000, 2000, 4000}},
        {"two to the bottom", {3, 1}, 1, "bdac", {-2000, -1000, 0, 2000}},
        {"nothing selected", {}, 0, "abcd", {0, 1000, 2000, 3000}},
    };
    for (const Case& c : cases) {
        Env e;
        for (int i = 0; i < 4; ++i) {
            TsObject r = Rec(kObjTypeLabel);
            r.Title = std::string(1, char('a' + i));
            r.Index = 1000 * i;
            e.Show(r);
        }
        std::vector<TDbObject*> start;
        for (const auto& o : e.slide.ObjectList.Items()) start.push_back(o.get());
        for (int p : c.selected) e.slide.SelList.AddSelected(start[p]);
        e.slide.ReorderSelected(c.mode);
        std::string order;
        std::vector<double> index;
        for (const auto& o : e.slide.ObjectList.Items()) {
            order += o->Title;
            index.push_back(o->Index);
        }
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        // The list stays sorted by CompareIndex.
        for (std::size_t i = 1; i < e.slide.ObjectList.Count(); ++i)
            EXPECT_EQ(CompareIndex(e.slide.ObjectList[i - 1], e.slide.ObjectList[i]), -1) << c.what;
    }
}

TEST(CbAuthorSelection, RevertingASlideWithASelectionLeavesNoMemberBehind) {
    Env e;
    TDbObject* a = e.Show(Rec(kObjTypeLabel));
    e.slide.SelList.SelectOnly(a);
    e.slide.RevertSlide();  // a slide in memory: its objects go
    EXPECT_TRUE(e.slide.SelList.Empty());
    EXPECT_EQ(e.slide.ObjectList.Count(), 0u);
}

TEST(CbModelMemoWrap, WordsWrapAtTheLimitWithAFixedMetric) {
    const TFixedMetric metric(10);
    struct Case {
        const char* text;
        int limit;
        const char* want;
    } cases[] = {
        {"abcdefgh", 55, "abcde\nfgh"},            // a word wider than the panel breaks at the limit
        {"ab cd ef", 100, "ab cd ef"},             // short words stay on one line
        {"aaa bbb ccc", 75, "aaa \nbbb ccc"},      // the word that reaches the limit moves whole
        {"aa\nbbbbbbbb", 55, "aa\nbbbbb\nbbb"},    // a line feed starts the count afresh
        {"", 50, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapMemoText(c.text, c.limit, metric), c.want) << c.text;
}

}  // namespace
