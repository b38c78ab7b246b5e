/*
 * Builds and runs a timeline window: a row per object of a slide, with a bar whose left edge and
 * width are the object's start and length converted to pixels by the ruler's scale.
 * NewTimeLineSlide fills the rows from a slide. Dragging, typing and aligning write new times back
 * into the objects, after which UpdateTimeRange must run to refresh the total time, the row widths
 * and the scroll range. The play position lives in the shared authoring state and is moved by the
 * slider, the current time box and the play timer. Mouse edits are refused during playback, and
 * rows are raw pointers held by both the row list and the selection, so a row leaves the selection
 * before it is deleted.
 */
#include "authoring/timeline/schedule.h"

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/ui/lrsbmp32.h"
#include "authoring/ui/ruler.h"
#include "plat/qt/clock.h"
#include "plat/qt/mediaplayer.h"
#include "workspace/db/wsmsg.h"

namespace {
constexpr int kMsgTimelineTable = 9503;
constexpr int kVerticalPanelWidth = 36;
// One less than the width of the side panel, so the content overlaps the panel's last pixel
// column; ClearTimeObject derives the same 35 as 0 + 36 - 1.
constexpr int kContentLeft = 35;
constexpr int kPanel1Height = 33;
constexpr int kEditTop = 33, kEditHeight = 31;
// The ruler panel ends at 63 + 50 = 113, which is where RulerBottom puts the first row.
constexpr int kRulerTop = 63, kRulerHeight = 50;
constexpr int kRulerStripHeight = 15;
constexpr int kSliderWidth = 16, kSliderHeight = 24;
// The vertical bar does not count pixels. Its range is fixed at 1000 and the page step is the
// share of that range that stands for one row.
constexpr int kVertMax = 1000;
constexpr int kHLarge = 50, kHSmall = 10;

// Takes the colour as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
QColor FromRgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The type icons: 16 x 16 pictures of our own, the bar colour with the
// class's letter.
QPixmap TypePicture(std::int32_t typeId) {
    const TypeIcon icon = TypeIconOf(typeId);
    QPixmap pm(16, 16);
    // A type without an icon name gets a null pixmap, so its row shows no picture. The test also
    // protects the read of the name's eighth character below.
    if (icon.name == nullptr) return QPixmap();
    pm.fill(FromRgb(BarColorOf(typeId)));
    QPainter p(&pm);
    p.setPen(Qt::black);
    // With a one pixel pen Qt draws a rectangle one pixel larger than its width and height, so 15
    // reaches the last column and row of the 16 pixel picture.
    p.drawRect(0, 0, 15, 15);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    const char letter = icon.name[7];  // OBJECT_I(MAGE), A, V, T, B, M
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(letter)));
    return pm;
}

// The slider: a 16 x 24 marker whose silver lets the ruler show through.
QImage SliderPicture() {
    QImage img(kSliderWidth, kSliderHeight, QImage::Format_RGB32);
    // This silver must equal the transparent colour 0xC0C0C0 that the constructor gives the
    // slider; change one without the other and a grey box covers the ruler.
    img.fill(QColor(192, 192, 192));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 0, 0));
    const QPoint head[] = {{0, 0}, {15, 0}, {15, 8}, {8, 15}, {0, 8}};
    p.drawPolygon(head, 5);
    // The stem fills columns 7 and 8 and rows 15 to 23, so it ends on the picture's last row, just
    // above the ruler strip.
    p.fillRect(7, 15, 2, 9, QColor(200, 0, 0));
    return img;
}

// Read-only boxes take the focus by click only, which keeps them out of the Tab order while their
// text can still be selected.
QLineEdit* TimeEdit(QWidget* parent, bool readOnly) {
    auto* e = new QLineEdit(parent);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 225));  // the info background
    pal.setColor(QPalette::Text, Qt::red);
    e->setPalette(pal);
    QFont f("Times New Roman");
    f.setPixelSize(15);
    e->setFont(f);
    e->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
    e->setReadOnly(readOnly);
    return e;
}

QToolButton* ToolButton(QWidget* parent, const char* hint, const char* text, int left) {
    auto* b = new QToolButton(parent);
    b->setToolTip(QString::fromUtf8(hint));
    b->setText(QString::fromUtf8(text));
    // Top 4 and height 25 leave 4 pixels below in the 33 pixel panel, so the button is centred.
    b->setGeometry(left, 4, 25, 25);
    return b;
}

// setText also clears the box's modified flag. TypedTime relies on this: a time written by the
// program is not taken for typed input when the box loses the focus.
void Show(QLineEdit* e, std::int32_t t) { e->setText(QString::fromStdString(TimeText(t))); }
}  // namespace

// Wraps the handlers that Qt calls, because an exception must not travel through Qt's event
// dispatch. Whatever the handler changed before it threw stays changed.
template <class F>
void TfrmSchedule::Guard(F f) {
    try {
        f();
    } catch (...) {
        // A handler that failed leaves the table as it stands.
    }
}

TfrmSchedule::TfrmSchedule(TAuthoringState& state, tessarin::Clock* clock, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), TimeObjSel(*this), st_(state), clock_(clock) {
    // A clock passed in is only borrowed and has to outlive the window; without one the window
    // creates a system clock and owns it.
    if (clock_ == nullptr) {
        ownClock_ = std::make_unique<tessarin::SystemClock>();
        clock_ = ownClock_.get();
    }
    setWindowTitle(QString::fromStdString(GetMessageText(kMsgTimelineTable)));
    // The fallback for a message table that gives no text for the title.
    if (windowTitle().isEmpty()) setWindowTitle("Timeline Table");
    QFont font("System");
    font.setBold(true);
    setFont(font);
    // This runs before the child widgets exist. Qt holds back the resize event of a hidden window
    // until it is shown, so resizeEvent does not meet null children here.
    resize(648, 335);

    VerticalPanel = new QFrame(this);
    VerticalPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    VerticalPanel->setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(kContentLeft, 0, 600, kPanel1Height);
    DeleteBtn = ToolButton(Panel1, "Delete Object", "X", 4);
    HZoomOutBtn = ToolButton(Panel1, "Contract Table Scale", "-", 34);
    HZoomInBtn = ToolButton(Panel1, "Expand Table Scale", "+", 60);
    VZoomOutBtn = ToolButton(Panel1, "Decrease Timeline Height", "v", 90);
    VZoomInBtn = ToolButton(Panel1, "Increase Timeline Height", "^", 116);
    // Both height buttons stay off while there are no rows: NewTimeObject turns them on, RemoveRow
    // and ClearTimeObject turn them off again.
    VZoomOutBtn->setEnabled(false);
    VZoomInBtn->setEnabled(false);
    CurrentTime = TimeEdit(Panel1, false);
    CurrentTime->setGeometry(150, 5, 80, 23);
    auto* seconds = new QLabel("seconds", Panel1);
    seconds->setGeometry(236, 8, 60, 17);

    EditPanel = new QFrame(this);
    EditPanel->setAutoFillBackground(true);
    EditPanel->setGeometry(kContentLeft, kEditTop, 600, kEditHeight);
    const char* labels[] = {"Start:", "End:", "Length:", "Total Time:"};
    // Addresses of the member pointers, so that the loop can create the four boxes and store each
    // in its member. The last two, length and total time, are results and are made read-only.
    QLineEdit** edits[] = {&StartTime, &EndTime, &ObjectTimeLength, &MaxTimeEdit};
    int x = 4;
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromUtf8(labels[i]), EditPanel);
        l->adjustSize();
        l->move(x, 7);
        x += l->width() + 4;
        *edits[i] = TimeEdit(EditPanel, i >= 2);
        (*edits[i])->setGeometry(x, 4, 70, 23);
        // The box is 70 wide and 8 pixels separate it from the next label.
        x += 78;
    }

    RulerPanel = new QFrame(this);
    RulerPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    RulerPanel->setAutoFillBackground(true);
    RulerPanel->setGeometry(kContentLeft, kRulerTop, 1100, kRulerHeight);
    Ruler1 = new TRuler(RulerPanel);
    Ruler1->BeginLoading();
    Ruler1->SetBaseExtent(254);
    Ruler1->SetMax(0);
    Ruler1->SetScaleDivision(10);
    // The scale extent, the pixel extent and the unit set below are what Scale() reads back for
    // time and pixel conversions, so a change here also moves the bars.
    Ruler1->SetScaleExtent(180);
    Ruler1->SetScaleInterval(60);
    Ruler1->SetScalePixelExtent(120);
    Ruler1->SetScaleUnit(kTimeScaleUnits[ScaleIndex]);
    Ruler1->SetCtl3D(true);
    Ruler1->SetFontColor(Qt::red);
    QFont rf("Small Fonts");
    rf.setPixelSize(10);
    rf.setBold(true);
    Ruler1->setFont(rf);
    Ruler1->EndLoading();
    Ruler1->setGeometry(0, kRulerHeight - kRulerStripHeight, RulerPanel->width(), kRulerStripHeight);
    TimeSlide = new TLrsBmp(RulerPanel);
    TimeSlide->SetBitMap(SliderPicture());
    TimeSlide->SetTransparentColor(0xC0C0C0);
    // The slider stands directly on the ruler strip: 50 - 15 - 24 = 11 from the top of the panel.
    TimeSlide->setGeometry(0, kRulerHeight - kRulerStripHeight - kSliderHeight, kSliderWidth, kSliderHeight);
    // The positions handed to the slider's handlers are relative to the slider itself, not to the
    // ruler; TimeSlideMouseMove depends on that.
    connect(TimeSlide, &TLrsBmp::OnMouseDown, this,
            [this](QMouseEvent* e) { Guard([&] { TimeSlideMouseDown(e->button(), e->position().toPoint().x()); }); });
    connect(TimeSlide, &TLrsBmp::OnMouseMove, this,
            [this](QMouseEvent* e) { Guard([&] { TimeSlideMouseMove(e->position().toPoint().x()); }); });
    connect(TimeSlide, &TLrsBmp::OnMouseUp, this, [this](QMouseEvent* e) { Guard([&] { TimeSlideMouseUp(e->button()); }); });

    HoriSBar = new QScrollBar(Qt::Horizontal, this);
    HoriSBar->setPageStep(kHLarge);
    HoriSBar->setSingleStep(5);
    VertSBar = new QScrollBar(Qt::Vertical, this);
    VertSBar->setRange(0, kVertMax);
    VertSBar->setPageStep(VertLargeChange(kVertMax, 0));
    // A single step equals a page step, so either one moves the table by one row.
    VertSBar->setSingleStep(VertSBar->pageStep());
    Panel5 = new QFrame(this);
    Panel5->setAutoFillBackground(true);
    // Qt emits actionTriggered after it has moved sliderPosition but before value changes. The
    // handler therefore still sees the old place in value(), and a position it sets itself is the
    // one that Qt adopts afterwards.
    connect(HoriSBar, &QScrollBar::actionTriggered, this, [this](int action) {
        Guard([&] {
            ScrollCode code = ScrollCode::Position;
            switch (action) {
                case QAbstractSlider::SliderSingleStepAdd: code = ScrollCode::LineRight; break;
                case QAbstractSlider::SliderSingleStepSub: code = ScrollCode::LineLeft; break;
                case QAbstractSlider::SliderPageStepAdd: code = ScrollCode::PageRight; break;
                case QAbstractSlider::SliderPageStepSub: code = ScrollCode::PageLeft; break;
                case QAbstractSlider::SliderToMinimum: code = ScrollCode::Top; break;
                case QAbstractSlider::SliderToMaximum: code = ScrollCode::Bottom; break;
                case QAbstractSlider::SliderMove: code = ScrollCode::Track; break;
                default: break;
            }
            HoriSBarScroll(code, HoriSBar->sliderPosition());
        });
    });
    // Line and page steps have the same size on this bar and share a code; the other actions go on
    // as a plain position.
    connect(VertSBar, &QScrollBar::actionTriggered, this, [this](int action) {
        Guard([&] {
            ScrollCode code = ScrollCode::Position;
            switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                case QAbstractSlider::SliderPageStepAdd: code = ScrollCode::LineRight; break;
                case QAbstractSlider::SliderSingleStepSub:
                case QAbstractSlider::SliderPageStepSub: code = ScrollCode::LineLeft; break;
                default: break;
            }
            VertSBarScroll(code, VertSBar->sliderPosition());
        });
    });

    PlayTimer = new QTimer(this);
    PlayTimer->setInterval(75);
    // The two page timers turn pages while a bar is dragged past the visible edge. They repeat
    // until TimeObjectMouseMove, TimeObjectMouseUp or the end of the range stops them.
    ScrollPageDownTimer = new QTimer(this);
    ScrollPageDownTimer->setInterval(1000);
    ScrollPageUpTimer = new QTimer(this);
    ScrollPageUpTimer->setInterval(1000);
    // Used while the slider is dragged past an edge; its handler stops it at once, so each start
    // gives one scroll step.
    TimerScroll = new QTimer(this);
    TimerScroll->setInterval(150);
    connect(PlayTimer, &QTimer::timeout, this, [this] { Guard([&] { PlayTimerTimer(); }); });
    connect(ScrollPageDownTimer, &QTimer::timeout, this, [this] { Guard([&] { ScrollPageDownTimerTimer(); }); });
    connect(ScrollPageUpTimer, &QTimer::timeout, this, [this] { Guard([&] { ScrollPageUpTimerTimer(); }); });
    connect(TimerScroll, &QTimer::timeout, this, [this] { Guard([&] { TimerScrollTimer(); }); });

    ObjPopupMenu = new QMenu(this);
    auto item = [this](const char* caption, void (TfrmSchedule::*slot)()) {
        QAction* a = ObjPopupMenu->addAction(QString::fromUtf8(caption));
        // The method pointer is captured by value because the connection lives on after this
        // helper has returned.
        connect(a, &QAction::triggered, this, [this, slot] { Guard([&] { (this->*slot)(); }); });
        return a;
    };
    SameStart = item("Align &Left Edges", &TfrmSchedule::SameStartClick);
    SameEnd = item("Align &Right Edges", &TfrmSchedule::SameEndClick);
    ObjPopupMenu->addSeparator();
    SameLength = item("L&ength Equally", &TfrmSchedule::SameLengthClick);
    SameAll1 = item("&Objects Equally", &TfrmSchedule::SameAll1Click);
    ObjPopupMenu->addSeparator();
    ObjectsSeries1 = item("Objects &Series", &TfrmSchedule::ObjectsSeries1Click);

    auto click = [this](QToolButton* b, void (TfrmSchedule::*slot)()) {
        connect(b, &QToolButton::clicked, this, [this, slot] { Guard([&] { (this->*slot)(); }); });
    };
    click(DeleteBtn, &TfrmSchedule::DeleteBtnClick);
    click(HZoomOutBtn, &TfrmSchedule::HZoomOutBtnClick);
    click(HZoomInBtn, &TfrmSchedule::HZoomInBtnClick);
    click(VZoomOutBtn, &TfrmSchedule::VZoomOutBtnClick);
    click(VZoomInBtn, &TfrmSchedule::VZoomInBtnClick);
    // The filter sees Enter, the typed characters and the loss of focus for the three boxes that
    // accept input.
    for (QLineEdit* e : {CurrentTime, StartTime, EndTime}) e->installEventFilter(this);

    // FormCreate.
    st_.PlayPosition = 0;
    Show(CurrentTime, st_.PlayPosition);
    // Has to come last, since it places and sizes the widgets created above.
    SetInitValue();
}

// The rows are deleted here while the window's members still exist; left to the base class they
// would go only after the members. The selection is emptied first because it points to the same
// rows.
TfrmSchedule::~TfrmSchedule() {
    PlayTimer->stop();
    TimeObjSel.items.clear();
    for (TTimeObjPanel* row : TimeObjList) delete row;
    TimeObjList.clear();
}

// Reads the scale from the ruler each time, so bars and tick marks cannot disagree after a zoom.
TimeScale TfrmSchedule::Scale() const {
    return TimeScale{Ruler1->ScaleUnit(), Ruler1->ScalePixelExtent(), Ruler1->ScaleExtent()};
}
// The leading :: picks the free function; without it the name would resolve to this method.
std::int32_t TfrmSchedule::TimeToPixel(std::int32_t t) const { return ::TimeToPixel(t, Scale()); }
std::int32_t TfrmSchedule::PixelToTime(std::int32_t x) const { return ::PixelToTime(x, Scale()); }
int TfrmSchedule::RulerBottom() const { return RulerPanel->y() + RulerPanel->height(); }
int TfrmSchedule::ContentLeft() const { return EditPanel->x(); }
// The right end of the visible part in row coordinates, which do not change with scrolling. With a
// window of 648, a scroll value of 100, a panel of 36 and a bar 16 wide it is 648 + 100 - 36 - 16
// = 696.
int TfrmSchedule::VisibleRight() const {
    return width() + HoriSBar->value() - VerticalPanel->width() - VertSBar->width();
}

// Compares addresses, not contents, and gives null for an object without a row; callers treat that
// as nothing to do.
TTimeObjPanel* TfrmSchedule::RowOf(const TDbObject* object) const {
    for (TTimeObjPanel* row : TimeObjList)
        if (row->DbObj == object) return row;
    return nullptr;
}

// The end is not stored but computed: start 2000 and length 3000 show 5000. A null object leaves
// the boxes as they are.
void TfrmSchedule::ShowTimes(const TDbObject* o) {
    if (o == nullptr) return;
    Show(ObjectTimeLength, o->Bar_Width);
    Show(StartTime, o->Bar_Left);
    Show(EndTime, o->Bar_Left + o->Bar_Width);
}

void TfrmSchedule::ClearTimeEdits() {
    ObjectTimeLength->clear();
    StartTime->clear();
    EndTime->clear();
}

// ---- layout ----

void TfrmSchedule::PlaceScrollBars() {
    const int bar = HoriSBar->sizeHint().height();
    const int vbar = VertSBar->sizeHint().width();
    const int rb = RulerBottom();
    // In a window lower than the ruler and the horizontal bar together the height would turn
    // negative, hence the limit at 0.
    VertSBar->setGeometry(width() - vbar, rb, vbar, std::max(height() - bar - rb, 0));
    HoriSBar->setGeometry(0, height() - bar, std::max(width() - vbar, 0), bar);
    Panel5->setGeometry(width() - vbar, height() - bar, vbar, bar);
    VerticalPanel->setGeometry(0, 0, kVerticalPanelWidth, height());
    // Needs the ruler panel's final width, so callers size that panel before they come here.
    HoriSBar->setMaximum(std::max(RulerPanel->width() - HoriSBar->width(), 0));
    // The side panel goes to the bottom and the bars to the top, so that rows moved by scrolling
    // pass under the bars.
    VerticalPanel->lower();
    HoriSBar->raise();
    VertSBar->raise();
    Panel5->raise();
}

void TfrmSchedule::SetInitValue() {
    TimeSlide->move(TimeToPixel(st_.PlayPosition), TimeSlide->y());
    const int w = std::max(width() - kVerticalPanelWidth, 0);
    Panel1->resize(w, kPanel1Height);
    EditPanel->resize(w, kEditHeight);
    // Keeps at least 500 pixels of ruler beyond the window and 300 beyond the longest title. A
    // window 648 wide without titles gives 612 + 500 = 1112.
    const int rw = std::max(EditPanel->width() + 500, TitleRight + 300);
    RulerPanel->resize(rw, kRulerHeight);
    Ruler1->setGeometry(0, kRulerHeight - kRulerStripHeight, rw, kRulerStripHeight);
    // The first row's width is taken for all of them. Rows are only widened here, never narrowed.
    if (!TimeObjList.empty() && TimeObjList.front()->width() < rw)
        for (TTimeObjPanel* row : TimeObjList) row->resize(rw, row->height());
    PlaceScrollBars();
}

void TfrmSchedule::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Guard([&] { FormResize(); });
}

void TfrmSchedule::closeEvent(QCloseEvent* e) {
    // Closing only hides the window.
    e->ignore();
    hide();
    emit Hidden();
}

// Carries an object's times over to its bar and keeps the vertical place. The title follows 6
// pixels after the bar: left 40 and width 100 put it at 146. The range is not refreshed, so
// callers run UpdateTimeRange once their bars are placed.
void TfrmSchedule::PlaceBar(TTimeObjPanel* row) {
    const TDbObject* o = row->DbObj;
    row->Shape1->setGeometry(TimeToPixel(o->Bar_Left), row->Shape1->y(), TimeToPixel(o->Bar_Width),
                             row->Shape1->height());
    row->Title->move(row->Shape1->x() + row->Shape1->width() + 6, row->Title->y());
}

// Takes the row's height and top but the side panel's left and width, so the icon stays in its
// column while the row scrolls sideways.
void TfrmSchedule::PlaceIcon(TTimeObjPanel* row) {
    row->ImagePanel->setGeometry(VerticalPanel->x(), row->y(), VerticalPanel->width(), row->height());
}

// Recomputes the right ends from the bars and titles as they are placed now, so it must follow any
// change to them. Their positions are relative to the row and so independent of scrolling. Without
// rows the ends and the total become 0.
void TfrmSchedule::UpdateTimeRange() {
    BarRight = 0;
    TitleRight = 0;
    for (TTimeObjPanel* row : TimeObjList) {
        BarRight = std::max(BarRight, row->Shape1->x() + row->Shape1->width());
        TitleRight = std::max(TitleRight, row->Title->x() + row->Title->width());
    }
    // The total comes from pixels and so has the precision of the current scale. Playback uses it
    // as its end.
    MaxTime = PixelToTime(BarRight);
    Show(MaxTimeEdit, MaxTime);
    // The slider may not stay beyond the last title, for instance after the longest row was
    // deleted.
    if (TimeSlide->x() > TitleRight) TimeSlide->move(TitleRight, TimeSlide->y());
    // 100 spare pixels behind the longest title keep it from touching the end of the row; the
    // ruler gets the same margin.
    for (TTimeObjPanel* row : TimeObjList)
        if (row->width() < TitleRight + 100) row->resize(TitleRight + 100, row->height());
    if (RulerPanel->width() < TitleRight + 100) {
        RulerPanel->resize(TitleRight + 100, RulerPanel->height());
        Ruler1->resize(RulerPanel->width(), Ruler1->height());
    }
    HoriSBar->setMaximum(std::max(RulerPanel->width() - width(), 0));
    HoriSBar->setPageStep(kHLarge);
    HoriSBar->setSingleStep(kHSmall);
}

// ---- rows ----

void TfrmSchedule::NewTimeLineSlide(TDbSlide* slide) {
    // Showing the same slide twice keeps the rows. To force a rebuild ClearTimeObject has to run
    // first, since it resets ShownSlide.
    if (slide == nullptr || slide == ShownSlide) return;
    ClearTimeObject();
    // Set after ClearTimeObject, which puts the plain title back.
    setWindowTitle(QString::fromStdString(slide->Slide_Title + " - " + GetMessageText(kMsgTimelineTable)));
    for (const auto& o : slide->ObjectList.Items())
        if (!o->Deleted) NewTimeObject(o.get());
    ShownSlide = slide;
    // NewTimeObject has done this for each row already; the call here serves a slide that has
    // none.
    UpdateTimeRange();
}

// Builds the row for one object and fits it to the current scroll place and zoom. Called for each
// object when a slide is loaded, and usable alone for an object added later.
TTimeObjPanel* TfrmSchedule::NewTimeObject(TDbObject* o) {
    auto* row = new TTimeObjPanel(this, o);
    // The first row starts under the ruler at 113; with rows of 22 pixels the next ones start at
    // 135 and 157. Taking the last row's real place also respects a scrolled table.
    const int top = TimeObjList.empty() ? RulerBottom() : TimeObjList.back()->y() + TimeObjList.back()->height();
    row->setGeometry(RulerPanel->x(), top, RulerPanel->width(), RowHeight);

    row->Shape1->Brush = FromRgb(BarColorOf(o->Obj_TypeId));
    row->Shape1->setGeometry(TimeToPixel(o->Bar_Left), BarTop, TimeToPixel(o->Bar_Width), BarHeight);

    QPalette pal = row->Title->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    row->Title->setPalette(pal);
    QFont tf(QString::fromStdString(st_.fontName));
    tf.setBold(false);
    // A later row copies the title size and icon size of the first, because the vertical zoom may
    // have changed them.
    tf.setPointSize(TimeObjList.empty() ? 9 : TimeObjList.front()->Title->font().pointSize());
    row->Title->setFont(tf);
    row->Title->setText(QString::fromStdString("[" + o->Title + "]"));
    row->Title->adjustSize();
    row->Title->move(row->Shape1->x() + row->Shape1->width() + 6, BarTop - 2);

    PlaceIcon(row);
    row->ImagePanel->setEnabled(!o->Disabled);
    const TypeIcon icon = TypeIconOf(o->Obj_TypeId);
    row->Image->setPixmap(TypePicture(o->Obj_TypeId));
    if (icon.hintId != 0) row->Image->setToolTip(QString::fromStdString(GetMessageText(icon.hintId)));
    if (TimeObjList.empty())
        row->Image->setGeometry(10, BarTop, 16, BarHeight);
    else
        row->Image->setGeometry(TimeObjList.front()->Image->x(), BarTop, TimeObjList.front()->Image->width(),
                                BarHeight);
    if (o->Disabled) row->Grayed();

    TimeObjList.push_back(row);
    VZoomInBtn->setEnabled(true);
    VZoomOutBtn->setEnabled(true);

    // The step per row changes with the number of rows, so the first visible row is remembered as
    // an index and turned back into a value. With a value of 500 and a step of 250 it is row 2; if
    // the step becomes 200, the value becomes 400.
    const int first = VertSBar->value() / std::max(VertSBar->pageStep(), 1);
    // Counts the new row too, so it has to follow the push_back above.
    const int lc = VertLargeChange(VertSBar->maximum(), static_cast<int>(TimeObjList.size()));
    VertSBar->setPageStep(lc);
    VertSBar->setSingleStep(lc);
    {
        const QSignalBlocker b(VertSBar);
        VertSBar->setValue(lc * first);
    }

    row->show();
    row->ImagePanel->show();
    // Stacking from bottom to top: side panel, rows, icons, scroll bars. A row scrolled to the
    // left then slides under the icons instead of covering them.
    row->lower();
    VerticalPanel->lower();
    for (TTimeObjPanel* r : TimeObjList) r->ImagePanel->raise();
    HoriSBar->raise();
    VertSBar->raise();
    UpdateTimeRange();
    ShowTimes(o);
    return row;
}

// Moves the rows from the given index to the end; a negative distance moves them up. The row at
// the index itself is moved too, which does not matter when it is about to be deleted.
void TfrmSchedule::ShiftRows(std::size_t from, int dy) {
    for (std::size_t i = from; i < TimeObjList.size(); ++i) {
        TTimeObjPanel* r = TimeObjList[i];
        r->move(r->x(), r->y() + dy);
    }
}

// Frees the row, so callers take it out of the selection beforehand and must not use the pointer
// afterwards.
void TfrmSchedule::RemoveRow(TTimeObjPanel* row) {
    std::erase(TimeObjList, row);
    delete row;
    if (TimeObjList.empty()) {
        VZoomInBtn->setEnabled(false);
        VZoomOutBtn->setEnabled(false);
    }
}

void TfrmSchedule::DeleteDbTimeObject(TDbObject* object) {
    TTimeObjPanel* row = RowOf(object);
    if (row != nullptr) {
        DeleteTimeObject(row);
        return;
    }
    // No row belongs to the object, so only the step is computed again from the rows present: five
    // rows give 1000 / 4 = 250. One row or none takes the whole range, which avoids a division by
    // zero.
    const int n = static_cast<int>(TimeObjList.size());
    const int lc = n > 1 ? VertSBar->maximum() / (n - 1) : VertSBar->maximum();
    VertSBar->setPageStep(std::max(lc, 1));
    VertSBar->setSingleStep(VertSBar->pageStep());
}

void TfrmSchedule::DeleteTimeObject(TTimeObjPanel* row) {
    const auto it = std::find(TimeObjList.begin(), TimeObjList.end(), row);
    if (it == TimeObjList.end()) return;
    row->hide();
    row->ImagePanel->hide();
    // Before the deletion below, since the selection would otherwise keep a pointer to a freed
    // row.
    TimeObjSel.RemoveRow(row);
    ShiftRows(static_cast<std::size_t>(it - TimeObjList.begin()), -RowHeight);
    // Still counts the row being removed, so n - 1 is the number left. Removing one of five gives
    // 1000 / 4 = 250; removing the last one sets 1.
    const int n = static_cast<int>(TimeObjList.size());
    VertSBar->setPageStep(n != 1 ? std::max(VertSBar->maximum() / (n - 1), 1) : 1);
    VertSBar->setSingleStep(VertSBar->pageStep());
    RemoveRow(row);
    // The total time and the slider's end follow the rows that are left.
    UpdateTimeRange();
}

void TfrmSchedule::ModifyTitle(TDbObject* object) {
    if (TTimeObjPanel* row = RowOf(object)) {
        row->Title->setText(QString::fromStdString("[" + object->Title + "]"));
        // The label must fit its new text because UpdateTimeRange reads its width.
        row->Title->adjustSize();
    }
}

void TfrmSchedule::SetDisable(TDbObject* object, int flag) {
    if (TTimeObjPanel* row = RowOf(object)) {
        // Only the value 1 greys the row; any other value restores it.
        if (flag == 1)
            row->Grayed();
        else
            row->UnGrayed();
    }
}

// Returns the window to its empty state: rows, selection, scroll, times, title and vertical zoom.
// Does nothing when no slide is shown and no row exists.
void TfrmSchedule::ClearTimeObject() {
    if (ShownSlide == nullptr && TimeObjList.empty()) return;
    TimeObjSel.items.clear();
    while (!TimeObjList.empty()) {
        delete TimeObjList.back();
        TimeObjList.pop_back();
    }
    TimeSlide->move(0, TimeSlide->y());
    const int w = std::max(width() - kVerticalPanelWidth, 0);
    Panel1->resize(w, kPanel1Height);
    EditPanel->resize(w, kEditHeight);
    // Also moves the ruler back to x = 35, which undoes a horizontal scroll.
    RulerPanel->setGeometry(VerticalPanel->x() + VerticalPanel->width() - 1, RulerPanel->y(), EditPanel->width() + 500,
                            kRulerHeight);
    Ruler1->resize(RulerPanel->width(), Ruler1->height());
    TitleRight = 0;
    BarRight = 0;
    MaxTime = 0;
    PlaceScrollBars();
    {
        const QSignalBlocker h(HoriSBar), v(VertSBar);
        HoriSBar->setValue(0);
        VertSBar->setValue(0);
    }
    ShownSlide = nullptr;
    setWindowTitle(QString::fromStdString(GetMessageText(kMsgTimelineTable)));
    for (QLineEdit* e : {CurrentTime, StartTime, EndTime, ObjectTimeLength, MaxTimeEdit}) e->clear();
    // A vertical zoom changes these heights, so a new slide starts from the defaults. The bar is
    // centred: (22 - 12) / 2 = 5.
    RowHeight = 22;
    BarHeight = 12;
    BarTop = 5;
    VZoomInBtn->setEnabled(false);
    VZoomOutBtn->setEnabled(false);
}

void TfrmSchedule::SetTimeEditReadOnly(bool readOnly) {
    // The length and total boxes are left out because they were created read-only.
    for (QLineEdit* e : {CurrentTime, StartTime, EndTime}) e->setReadOnly(readOnly);
}

// ---- zoom ----

void TfrmSchedule::HZoomInBtnClick() {
    if (ScaleIndex <= 0) return;
    ScaleIndex = ZoomInIndex(ScaleIndex);
    // The unit must be set before the bars are placed, since PlaceBar converts through the ruler.
    // The objects' times stay untouched; only their pixels change.
    Ruler1->SetScaleUnit(kTimeScaleUnits[ScaleIndex]);
    for (TTimeObjPanel* row : TimeObjList) PlaceBar(row);
    TimeSlide->move(TimeToPixel(st_.PlayPosition), TimeSlide->y());
    UpdateTimeRange();
}

void TfrmSchedule::HZoomOutBtnClick() {
    if (ScaleIndex >= kTimeScaleCount - 1) return;
    ScaleIndex = ZoomOutIndex(ScaleIndex);
    Ruler1->SetScaleUnit(kTimeScaleUnits[ScaleIndex]);
    for (TTimeObjPanel* row : TimeObjList) PlaceBar(row);
    // Placed from the stored position and not from its old pixels, so repeated zooming adds no
    // rounding error.
    TimeSlide->move(TimeToPixel(st_.PlayPosition), TimeSlide->y());
    UpdateTimeRange();
}

void TfrmSchedule::VZoomInBtnClick() {
    // The first bar's height is checked on behalf of all rows, as the zoom changes them by the
    // same step.
    if (TimeObjList.empty() || !CanVZoom(TimeObjList.front()->Shape1->height(), true)) return;
    const int d = kVZoomStep;
    // The first visible row is the reference from which VZoomTop works out the new tops.
    const int first = FirstVisibleRow(VertSBar->value(), VertSBar->pageStep(), static_cast<int>(TimeObjList.size()));
    for (std::size_t i = 0; i < TimeObjList.size(); ++i) {
        TTimeObjPanel* r = TimeObjList[i];
        const int h = r->height() + d;
        r->setGeometry(r->x(), VZoomTop(r->y(), static_cast<int>(i), first, d), r->width(), h);
        PlaceIcon(r);
        // Icon, bar and title are resized with the row and then centred again in its new height.
        const int iw = r->Image->width() + d, ih = r->Image->height() + d;
        r->Image->setGeometry(Centred(r->ImagePanel->width(), iw), Centred(h, ih), iw, ih);
        const int bh = r->Shape1->height() + d;
        r->Shape1->setGeometry(r->Shape1->x(), Centred(h, bh), r->Shape1->width(), bh);
        QFont f = r->Title->font();
        f.setPointSize(f.pointSize() + 3);
        r->Title->setFont(f);
        r->Title->adjustSize();
        r->Title->move(r->Title->x(), Centred(h, r->Title->height()));
    }
    // Later rows, deletions and vertical scrolling use these heights and must match the rows just
    // resized.
    RowHeight += d;
    BarHeight += d;
}

void TfrmSchedule::VZoomOutBtnClick() {
    if (TimeObjList.empty() || !CanVZoom(TimeObjList.front()->Shape1->height(), false)) return;
    const int d = -kVZoomStep;
    const int first = FirstVisibleRow(VertSBar->value(), VertSBar->pageStep(), static_cast<int>(TimeObjList.size()));
    for (std::size_t i = 0; i < TimeObjList.size(); ++i) {
        TTimeObjPanel* r = TimeObjList[i];
        const int h = r->height() + d;
        r->setGeometry(r->x(), VZoomTop(r->y(), static_cast<int>(i), first, d), r->width(), h);
        PlaceIcon(r);
        // Keeps the icon at least one pixel in size.
        const int iw = std::max(r->Image->width() + d, 1), ih = std::max(r->Image->height() + d, 1);
        r->Image->setGeometry(Centred(r->ImagePanel->width(), iw), Centred(h, ih), iw, ih);
        const int bh = r->Shape1->height() + d;
        r->Shape1->setGeometry(r->Shape1->x(), Centred(h, bh), r->Shape1->width(), bh);
        QFont f = r->Title->font();
        // Takes back the 3 points that zooming in adds, but stops at 1 because Qt accepts only
        // positive point sizes.
        f.setPointSize(std::max(f.pointSize() - 3, 1));
        r->Title->setFont(f);
        r->Title->adjustSize();
        r->Title->move(r->Title->x(), Centred(h, r->Title->height()));
    }
    RowHeight += d;
    BarHeight += d;
}

// ---- scrolling ----

void TfrmSchedule::HoriSBarScroll(ScrollCode code, int position) {
    // Without rows there is nothing to scroll, so the bar and the ruler are held at the start.
    if (TimeObjList.empty()) {
        const QSignalBlocker b(HoriSBar);
        HoriSBar->setValue(0);
        RulerPanel->move(ContentLeft(), RulerPanel->y());
        return;
    }
    const int p = HScrollTarget(code, HoriSBar->value(), position, HoriSBar->maximum(), HoriSBar->singleStep(),
                                HoriSBar->pageStep());
    if (code == ScrollCode::Bottom) {
        // At the far end the right edges are lined up with the window, whatever the scroll value
        // is.
        for (TTimeObjPanel* r : TimeObjList) r->move(width() - r->width(), r->y());
        RulerPanel->move(width() - RulerPanel->width(), RulerPanel->y());
    } else {
        // Places the rows absolutely and not by a distance, so errors cannot add up: a target of
        // 100 gives x = 35 - 100 = -65. The ruler moves by the same rule and stays in line with
        // the bars.
        for (TTimeObjPanel* r : TimeObjList) r->move(ContentLeft() - p, r->y());
        RulerPanel->move(ContentLeft() - p, RulerPanel->y());
    }
    // With signals blocked the bar can be set without reporting a new change. The slider position
    // is set too, because Qt takes the value from it when a user action ends.
    const QSignalBlocker b(HoriSBar);
    HoriSBar->setValue(p);
    HoriSBar->setSliderPosition(p);
}

void TfrmSchedule::VertSBarScroll(ScrollCode code, int position) {
    const int n = static_cast<int>(TimeObjList.size());
    const QSignalBlocker b(VertSBar);
    // A single row cannot scroll, so the bar springs back to the top.
    if (n <= 1) {
        VertSBar->setValue(0);
        VertSBar->setSliderPosition(0);
        return;
    }
    (void)code;  // every code ends with the rows placed from the first visible one
    // The value is turned into a row index and the rows snap to whole rows. With first = 2 and
    // rows of 22 pixels, row 2 lies at 113 and row 0 at 113 - 44 = 69.
    const int first = FirstVisibleRow(position, VertSBar->pageStep(), n);
    for (int i = 0; i < n; ++i) {
        TTimeObjPanel* r = TimeObjList[static_cast<std::size_t>(i)];
        r->move(r->x(), RulerBottom() + (i - first) * RowHeight);
    }
    VertSBar->setValue(std::clamp(position, 0, VertSBar->maximum()));
}

void TfrmSchedule::ScrollToLeftEnd() {
    HoriSBarScroll(ScrollCode::Top, 0);
    const QSignalBlocker b(HoriSBar);
    HoriSBar->setValue(0);
}

void TfrmSchedule::ScrollPageDownTimerTimer() {
    const int p = HoriSBar->value() + HoriSBar->pageStep();
    HoriSBarScroll(ScrollCode::PageRight, p);
    // Stops at the end of the range, even if the mouse button is still held.
    if (HoriSBar->value() >= HoriSBar->maximum()) ScrollPageDownTimer->stop();
}

void TfrmSchedule::ScrollPageUpTimerTimer() {
    HoriSBarScroll(ScrollCode::PageLeft, std::max(HoriSBar->value() - HoriSBar->pageStep(), 0));
    if (HoriSBar->value() <= 0) ScrollPageUpTimer->stop();
}

// ---- the mouse on the bars ----

void TfrmSchedule::TimeObjectMouseDown(TTimeObjPanel* row, Qt::MouseButton button, Qt::KeyboardModifiers mods,
                                       int x) {
    // Shift toggles the row in the selection. A plain press on an unselected row selects it alone;
    // on a selected row it keeps the whole selection, so that several bars can be dragged
    // together.
    if (st_.PlayMode || button != Qt::LeftButton || row == nullptr) return;
    TDbSlide* slide = st_.ActiveSlide;
    if (mods & Qt::ShiftModifier) {
        if (TimeObjSel.HasRow(row)) {
            TimeObjSel.RemoveRow(row);
            // The slide's own selection is changed in step with the table's, here and in the
            // branches below, so both name the same objects.
            if (slide != nullptr) slide->SelList.RemoveSelected(row->DbObj);
        } else {
            TimeObjSel.AddRow(row);
            if (slide != nullptr) slide->SelList.AddSelected(row->DbObj);
        }
    } else if (!TimeObjSel.HasRow(row)) {
        TimeObjSel.SelectOnlyRow(row);
        if (slide != nullptr) slide->SelList.SelectOnly(row->DbObj);
    }
    row->Dragging = true;
    row->DownX = x;
    // The cursor set by TimeObjectMouseMove while hovering decides the drag: 0 when the press is
    // on an edge, 1 inside the bar.
    row->DragMode = row->Shape1->cursor().shape() == Qt::SizeHorCursor ? 0 : 1;
    // Dragging moves only these outlines. The bars and the objects keep their values until the
    // button is released.
    for (TTimeObjPanel* r : TimeObjSel.items) {
        r->Shape2->setGeometry(r->Shape1->geometry());
        r->Shape2->raise();
        r->Shape2->show();
    }
    if (TimeObjSel.HasRow(row)) ShowTimes(row->DbObj);
}

void TfrmSchedule::TimeObjectMouseMove(TTimeObjPanel* row, Qt::KeyboardModifiers mods, int x) {
    if (st_.PlayMode || row == nullptr) return;
    if (!row->Dragging) {
        // Without a drag the move only chooses the cursor, which the next press reads to tell an
        // edge from the inside.
        row->Shape1->setCursor(OnBarEdge(x, row->Shape1->width()) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    if (mods & Qt::ShiftModifier) return;
    // The bar itself stays in place during the drag, so this is the whole distance since the
    // press. It is applied to the original geometry each time and rounding does not add up.
    const int dx = x - row->DownX;
    if (dx == 0) return;
    for (TTimeObjPanel* r : TimeObjSel.items) {
        const QRect b = r->Shape1->geometry();
        const BarPixels o = DragOutline(row->DragMode, row->DownX, {b.x(), b.width()}, dx);
        r->Shape2->setGeometry(o.left, b.y(), o.width, b.height());
    }
    // The boxes preview the times of the bar under the mouse; the object still holds the old ones.
    const QRect og = row->Shape2->geometry();
    Show(ObjectTimeLength, PixelToTime(og.width()));
    Show(StartTime, PixelToTime(og.x()));
    Show(EndTime, PixelToTime(og.x() + og.width()));
    // The mouse in row coordinates, comparable with the visible range. Each start() restarts a
    // running timer, so a page turns only after a second without further movement beyond the edge.
    const int at = row->Shape1->x() + x;
    if (at > VisibleRight())
        ScrollPageDownTimer->start();
    else
        ScrollPageDownTimer->stop();
    if (at < HoriSBar->value())
        ScrollPageUpTimer->start();
    else
        ScrollPageUpTimer->stop();
}

void TfrmSchedule::TimeObjectMouseUp(TTimeObjPanel* row, Qt::MouseButton button, int) {
    // Before any return, so that no page turns after the button is released.
    ScrollPageDownTimer->stop();
    ScrollPageUpTimer->stop();
    if (st_.PlayMode || button != Qt::LeftButton || row == nullptr || !row->Dragging) return;
    row->Dragging = false;
    // Happens when the press with Shift took the last row out of the selection.
    if (TimeObjSel.items.empty()) {
        ClearTimeEdits();
        return;
    }
    row->Shape1->setCursor(Qt::ArrowCursor);
    bool changed = false;
    for (TTimeObjPanel* r : TimeObjSel.items) {
        r->Shape2->hide();
        r->Shape1->SetPenWidth(3);
        // A click leaves the outline on its bar: the times stay as they are
        // and are not snapped to the scale's pixels.
        if (r->Shape2->geometry() == r->Shape1->geometry()) continue;
        changed = true;
        // The outline becomes the bar, and the new times are read back from its pixels. A dragged
        // time is therefore a multiple of what the scale can show.
        r->Shape1->setGeometry(r->Shape2->geometry());
        r->Title->move(r->Shape1->x() + r->Shape1->width() + 6, r->Title->y());
        r->DbObj->Bar_Left = PixelToTime(r->Shape1->x());
        r->DbObj->Bar_Width = PixelToTime(r->Shape1->width());
        r->DbObj->DesignTimePlayObject();
    }
    // A mere click must not mark the slide as changed.
    if (changed) st_.SlideModified = true;
    UpdateTimeRange();
    ShowTimes(TimeObjSel.items.front()->DbObj);
}

void TfrmSchedule::TimePanelMouseDown(TTimeObjPanel*, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    // A press on the empty part of a row clears both selections; with Shift held they are kept,
    // since Shift is used to build one up.
    if (st_.PlayMode || button != Qt::LeftButton || (mods & Qt::ShiftModifier)) return;
    if (st_.ActiveSlide != nullptr) st_.ActiveSlide->SelList.ClearSelection();
    TimeObjSel.ClearRows();
    ClearTimeEdits();
}

// ---- typed times ----

bool TfrmSchedule::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit == nullptr || (edit != CurrentTime && edit != StartTime && edit != EndTime))
        return QWidget::eventFilter(watched, event);
    auto exit = [this, edit] {
        Guard([&] {
            if (edit == CurrentTime)
                CurrentTimeExit();
            else if (edit == StartTime)
                StartTimeExit();
            else
                EndTimeExit();
        });
    };
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter applies the text even if it was not edited, and TypedTime ignores boxes that
            // are not marked as modified. The key goes no further.
            edit->setModified(true);
            exit();
            return true;
        }
        const QString t = k->text();
        // Swallows printable characters other than digits and the point, a minus sign included.
        // Keys without text and control codes below 0x20, such as Backspace, pass through.
        if (!t.isEmpty() && t.at(0).unicode() >= 0x20 && !t.at(0).isDigit() && t.at(0) != QChar('.')) return true;
    } else if (event->type() == QEvent::FocusOut) {
        exit();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmSchedule::TypedTime(QLineEdit* edit, bool start) {
    // Leaving an unedited box changes nothing. Without this test merely tabbing through would
    // write the displayed time back to all selected objects.
    if (!edit->isModified() || edit->text().isEmpty()) return;
    // Cleared at once, so that losing the focus after Enter does not apply the same text again.
    edit->setModified(false);
    const std::optional<std::int32_t> t = ParseTypedTime(edit->text().toStdString());
    if (TimeObjSel.items.empty()) {
        edit->clear();
        return;
    }
    if (!t) {
        // Not a number: the times stay, and the box shows them again.
        ShowTimes(TimeObjSel.items.front()->DbObj);
        return;
    }
    // The typed time goes to each selected object, worked out from that object's own old times.
    for (TTimeObjPanel* r : TimeObjSel.items) {
        const BarTimes old{r->DbObj->Bar_Left, r->DbObj->Bar_Width};
        const BarTimes b = start ? TypedStart(old, *t) : TypedEnd(old, *t);
        r->DbObj->Bar_Left = b.start;
        r->DbObj->Bar_Width = b.length;
        PlaceBar(r);
    }
    UpdateTimeRange();
    ShowTimes(TimeObjSel.items.front()->DbObj);
    // Runs after the objects hold their new times.
    if (st_.ActiveSlide != nullptr) st_.ActiveSlide->DesignTimePlay();
    st_.SlideModified = true;
}

void TfrmSchedule::StartTimeExit() { TypedTime(StartTime, true); }
void TfrmSchedule::EndTimeExit() { TypedTime(EndTime, false); }

void TfrmSchedule::CurrentTimeExit() {
    if (st_.PlayMode) return;
    const std::optional<std::int32_t> typed = ParseTypedTime(CurrentTime->text().toStdString());
    if (!typed) {
        // Not a number: the position stays.
        Show(CurrentTime, st_.PlayPosition);
        return;
    }
    // An empty total (no rows) counts as 0.
    const std::int32_t limit =
        MaxTimeEdit->text().isEmpty() ? 0 : ParseTypedTime(MaxTimeEdit->text().toStdString()).value_or(MaxTime);
    // The position cannot pass the total time shown: with a total of 5000 an entry of 8000 becomes
    // 5000.
    const std::int32_t t = std::min(*typed, limit);
    st_.PlayPosition = t;
    Show(CurrentTime, t);
    SetTimeSlidePos(t);
    if (st_.ActiveSlide != nullptr) st_.ActiveSlide->DesignTimePlay();
}

// ---- alignments and delete ----

void TfrmSchedule::Align(BarAlign how) {
    // Aligning needs at least two bars.
    if (TimeObjSel.items.size() < 2) return;
    std::vector<BarTimes> bars;
    for (TTimeObjPanel* r : TimeObjSel.items) bars.push_back({r->DbObj->Bar_Left, r->DbObj->Bar_Width});
    // Changes the copied times in place. The loop below matches them by index, so the order and
    // the number of entries must stay those of the selection.
    AlignBars(how, bars);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        TTimeObjPanel* r = TimeObjSel.items[i];
        r->DbObj->Bar_Left = bars[i].start;
        r->DbObj->Bar_Width = bars[i].length;
        PlaceBar(r);
    }
    UpdateTimeRange();
    // The times changed: the slide is to be saved.
    st_.SlideModified = true;
}

void TfrmSchedule::DeleteBtnClick() {
    TDbSlide* slide = st_.ActiveSlide;
    if (st_.PlayMode || slide == nullptr || slide->SelList.items.empty()) return;
    st_.SlideModified = true;
    slide->SelList.ClearSelection();
    // A copy, because the selection is emptied before its rows are deleted.
    const std::vector<TTimeObjPanel*> gone = TimeObjSel.items;
    const int n = static_cast<int>(TimeObjList.size());
    for (TTimeObjPanel* r : gone) {
        const auto it = std::find(TimeObjList.begin(), TimeObjList.end(), r);
        // Done while all rows are still listed. A row below two deleted ones moves up twice, 44
        // pixels with rows of 22.
        if (it != TimeObjList.end()) ShiftRows(static_cast<std::size_t>(it - TimeObjList.begin()), -RowHeight);
    }
    VertSBar->setPageStep(n <= 2 ? 1 : std::max(VertSBar->maximum() / (n - 1), 1));
    VertSBar->setSingleStep(VertSBar->pageStep());
    TimeObjSel.items.clear();
    for (TTimeObjPanel* r : gone) {
        // The object is fetched first because RemoveRow frees the row at the end of this step. The
        // callback is optional and runs before the object leaves the screen.
        TDbObject* o = r->DbObj;
        if (DeleteObjectNode) DeleteObjectNode(o);
        o->DeleteObjectOnScreen();
        RemoveRow(r);
    }
    ClearTimeEdits();
    UpdateTimeRange();
}

// ---- playback ----

void TfrmSchedule::StartPlay() {
    // Playback time is measured from this tick, not by counting timer events.
    StartTick = Tick32(clock_->Milliseconds());
    paused_ = false;
    PlayTimer->start();
}

void TfrmSchedule::StopPlay() {
    PlayTimer->stop();
    paused_ = false;
    for (TTimeObjPanel* r : TimeObjList) {
        TDbObject* o = r->DbObj;
        // PlayerTag 1 marks a player to be stopped; it is reset so that a second stop passes over
        // it.
        if (o->Player() != nullptr && o->PlayerTag == 1) {
            o->Player()->Stop();
            o->PlayerTag = 0;
        }
    }
}

void TfrmSchedule::RestartPlay() {
    for (TTimeObjPanel* r : TimeObjList) {
        TDbObject* o = r->DbObj;
        if (o->Player() == nullptr) continue;
        // Media marked as playing are closed first and then opened again with the others, so the
        // restart does not continue from the old place.
        if (o->PlayerTag == 1) {
            o->CloseMedia();
            if (o->View() != nullptr && o->Class() == ObjClass::Video) o->View()->SetVisible(BodyRole::Design, false);
            o->PlayerTag = 0;
        }
        o->OpenMedia();
    }
    PlayTimer->stop();
    paused_ = false;
    // Taken after the media are opened, so the time spent opening them does not count as played.
    StartTick = Tick32(clock_->Milliseconds());
    st_.PlayPosition = 0;
    // PlayTimerTimer passes this offset to the position calculation; a restart from 0 must not
    // keep an old one.
    if (st_.PlaySlide != nullptr) st_.PlaySlide->StartOffset = 0;
    ScrollToLeftEnd();
    PlayTimer->start();
}

void TfrmSchedule::PausePlay() {
    // Works as a toggle: a running timer means pause, a stopped one means resume.
    if (PlayTimer->isActive()) {
        PlayTimer->stop();
        paused_ = true;
        PauseTick = Tick32(clock_->Milliseconds());
        for (TTimeObjPanel* r : TimeObjList) {
            TDbObject* o = r->DbObj;
            if (o->Player() != nullptr && o->PlayerTag == 1) o->Player()->Pause();
        }
        return;
    }
    if (MaxTime == st_.PlayPosition) return;  // at the end a second Pause does nothing
    for (TTimeObjPanel* r : TimeObjList) {
        TDbObject* o = r->DbObj;
        if (o->Player() != nullptr && o->PlayerTag == 1) o->Player()->Play();
    }
    // Moves the start forward by the length of the pause. Started at 1000, paused at 4000 and
    // resumed at 9000, the start becomes 6000, so the elapsed time is 3000 as before the pause.
    StartTick += Tick32(clock_->Milliseconds()) - PauseTick;
    paused_ = false;
    PlayTimer->start();
}

void TfrmSchedule::PlayTimerTimer() {
    // A tick that arrives while the previous one is still at work is dropped.
    if (PlayTimerTag == 1) return;
    PlayTimerTag = 1;
    const std::int32_t offset = st_.PlaySlide != nullptr ? st_.PlaySlide->StartOffset : 0;
    // The position comes from the clock, so late or dropped ticks cost no time.
    const PlayTick tick = PlayTickAt(Tick32(clock_->Milliseconds()), StartTick, offset, MaxTime);
    st_.PlayPosition = tick.position;
    // Only later ticks are stopped; the final position is still played and shown below.
    if (tick.stop) PlayTimer->stop();
    SetTimeSlidePos(st_.PlayPosition);
    if (st_.PlaySlide != nullptr) st_.PlaySlide->PlayTimePlay();
    Show(CurrentTime, st_.PlayPosition);
    PlayTimerTag = 0;
}

void TfrmSchedule::SetTimeSlidePos(std::int32_t t) {
    // Moves only the marker and, when SliderScrollTarget asks for it, the table; the callers store
    // the position themselves. The marker's x is relative to the ruler and so independent of
    // scrolling.
    TimeSlide->move(TimeToPixel(t), TimeSlide->y());
    const std::optional<int> p = SliderScrollTarget(TimeSlide->x(), HoriSBar->value(),
                                                    width() - VerticalPanel->width(), HoriSBar->pageStep());
    if (p) HoriSBarScroll(ScrollCode::Position, *p);
}

// ---- the slider ----

void TfrmSchedule::TimeSlideMouseDown(Qt::MouseButton button, int x) {
    if (st_.PlayMode || button != Qt::LeftButton) return;
    SliderDragging = true;
    SliderDownX = x;
}

void TfrmSchedule::TimeSlideMouseUp(Qt::MouseButton button) {
    // Not tied to the play mode, so a drag ends even if playback began meanwhile.
    if (button == Qt::LeftButton) SliderDragging = false;
}

void TfrmSchedule::TimeSlideMouseMove(int x) {
    if (st_.PlayMode || !SliderDragging || TimeObjList.empty()) return;
    // Unlike a bar, the slider moves under the mouse, so the difference is the step from its
    // present place. Gripped at 5 with the mouse now at 12, a slider at 100 is asked to move by 7.
    const int left = SliderDrag(TimeSlide->x(), x - SliderDownX, BarRight);
    TimeSlide->move(left, TimeSlide->y());
    st_.PlayPosition = PixelToTime(left);
    Show(CurrentTime, st_.PlayPosition);
    if (left > VisibleRight()) {
        // Tells TimerScrollTimer the direction: 0 scrolls right, 1 left.
        TimerScrollTag = 0;
        TimerScroll->start();
    } else if (TimeSlide->mapTo(this, QPoint(0, 0)).x() < VerticalPanel->x() + VerticalPanel->width()) {
        TimerScrollTag = 1;
        TimerScroll->start();
    }
    // After the new position is stored, so the design view follows the slider.
    if (st_.ActiveSlide != nullptr) st_.ActiveSlide->DesignTimePlay();
}

void TfrmSchedule::TimerScrollTimer() {
    // One step per start; the next mouse move beyond the edge starts the timer again.
    TimerScroll->stop();
    if (TimerScrollTag == 1)
        HoriSBarScroll(ScrollCode::LineLeft, HoriSBar->value() - HoriSBar->singleStep());
    else
        HoriSBarScroll(ScrollCode::LineRight, HoriSBar->value() + HoriSBar->singleStep());
}
