/*
 * Runs the slide preference and zoom dialogs and carries their results into the authoring window
 * and its state. Preferences go two ways: to the window, for what is on screen, and to the active
 * slide's fields. Colour and wallpaper are applied independently, each only if the dialog reports
 * it changed. Zoom changes the state's percentage and then has the window lay itself out again.
 */
#include "authoring/commands/slidecommands.h"

#include <QFile>
#include <cmath>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/model/cbcolortext.h"
#include "authoring/dialogs/slideprefdlg.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbzoom.h"

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The window paints nothing while the command changes its slide.
class UpdateLock {
public:
    // Keeps the earlier setting instead of assuming true, so a lock taken while updates are
    // already off does not turn them on early.
    explicit UpdateLock(QWidget* w) : w_(w), was_(w->updatesEnabled()) { w_->setUpdatesEnabled(false); }
    ~UpdateLock() { w_->setUpdatesEnabled(was_); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

private:
    QWidget* w_;
    bool was_;
};
}  // namespace

void PreferenceClick(TAuthorMain& w, tessarin::DialogService* dialogs, tessarin::ImageCodec* images) {
    TAuthoringState& st = w.State();
    TDbSlide* slide = st.ActiveSlide;
    if (slide == nullptr) return;
    // Declared before the dialog, so it is released after the dialog is destroyed, on the cancel
    // path too.
    UpdateLock lock(&w);
    TPreferenceDlg::Look look;
    look.backgroundStyle = w.SlideBack->BackgroundStyle;
    look.color = BgrOf(w.SlideBack->palette().color(QPalette::Window));
    look.hasPicture = !w.SlideBack->BackBitmap.isNull();
    TPreferenceDlg dlg(st, look, w.ScreenSize(), dialogs, images, &w);
    // A RunDialog set on the window takes the place of exec; any result but Accepted leaves slide
    // and window untouched.
    if ((w.RunDialog ? w.RunDialog(dlg) : dlg.exec()) != QDialog::Accepted) return;
    if (dlg.ColorChanged) {
        const std::uint32_t c = dlg.PanelColor;
        w.SetBackColor(c);
        if (dlg.GradientCheckBox->isChecked()) {
            w.SetGradientColors(c, kWhite);
            slide->Slide_Gradient = 1;
        } else {
            // Equal end colours make the gradient a flat fill.
            w.SetGradientColors(c, c);
            slide->Slide_Gradient = 0;
        }
        slide->Slide_BColor = ColorToText(c);
    }
    if (dlg.WallpaperChanged && !dlg.WallpaperBitmap.isNull()) {
        // checkedId is -1 when no button is checked; max turns that into style 0.
        const int style = std::max(dlg.WallpaperStyle->checkedId(), 0);
        w.SetBackgroundStyle(style);
        // The style is stored as one digit character, at most '2': style 1 gives "1".
        slide->Slide_BGroundX.assign(1, static_cast<char>('0' + std::min(style, 2)));
        // Only the file this dialog wrote: one left from an earlier,
        // cancelled choice is another picture.
        const std::string file = dlg.WallpaperFile();
        if (dlg.WallpaperWritten && QFile::exists(QString::fromStdString(file))) slide->BackgroundPath = file;
        const QImage& pic = dlg.WallpaperBitmap;
        const double f = ZoomFactor(st.ZoomPercent);
        const QSize scaled(ScaledToZoom(pic.width(), f), ScaledToZoom(pic.height(), f));
        // The picture's unscaled size is recorded, while the bitmap handed over below is already
        // scaled to the current zoom.
        w.SlideBack->PictureWidth = pic.width();
        w.SlideBack->PictureHeight = pic.height();
        w.SetBackBitmap(scaled.isEmpty() ? QImage() : pic.scaled(scaled, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    } else if (dlg.WallpaperChanged) {
        // The wallpaper was removed: style, path, size and bitmap are reset together so that slide
        // and window agree.
        slide->Slide_BGroundX.assign(1, '0');
        slide->BackgroundPath.clear();
        w.SlideBack->PictureWidth = 0;
        w.SlideBack->PictureHeight = 0;
        w.SetBackBitmap(QImage());
    }
    // Reached on every accepted dialog, even when neither colour nor wallpaper changed.
    st.SlideModified = true;
}

int ZoomClick(TAuthorMain& w) {
    TAuthoringState& st = w.State();
    {
        TZoomForm dlg(w.SlideBack->FixedZoom, st.ZoomPercent, st.session != nullptr ? st.session->sink : nullptr, &w);
        const int r = w.RunDialog ? w.RunDialog(dlg) : dlg.exec();
        // The dialog let OK through only with a whole number from 5 to
        // 1000 when the zoom is fixed.
        if (r == QDialog::Accepted && w.SlideBack->FixedZoom) st.ZoomPercent = dlg.Percent();
    }
    // Runs after a cancel as well, and only once the inner block has destroyed the dialog.
    w.FormResize();
    return st.ZoomPercent;
}
