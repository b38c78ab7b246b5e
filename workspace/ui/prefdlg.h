// The "Preferences" dialog of the main window's options command: the size
// and border of folder windows' media panels (shown on a live sample), the
// type scanned images are saved as, the source and style of the main
// window's background picture and the tile style of the desktop wallpaper.
// The caller creates it with the current panel values, shows it modally and
// reads the results after OK. The background and save-as-default choices
// and the desktop style are written at the moment of the click, through
// PreferenceTarget and the platform's services, and stay written on Cancel;
// the main window's command (mainpref.h) hands the dialog scratch copies
// and takes them over only on OK.
#pragma once

#include <QDialog>
#include <memory>

#include "plat/qt/appservices.h"
#include "workspace/db/wsoptions.h"
#include "workspace/model/dbfolder.h"
#include "workspace/ui/mediapanel.h"
#include "workspace/ui/prefsizes.h"

class QCheckBox;
class QFrame;
class QPushButton;
class QTabWidget;

namespace tessarin {

class TRadioGroup;

// The main window's values the dialog writes at once: its option record
// (WallPaperChecked and WallPaperStyle) and its save-as-default flag. Both
// outlive the dialog.
struct PreferenceTarget {
    Options* options = nullptr;
    bool* saveAsDefault = nullptr;
};

// Where the desktop's tile style is kept between runs: the "Desktop"
// section of the program's settings, key "TileWallPaper" ("1" full, "0"
// centred).
inline constexpr const char* kTileWallPaperKey = "Desktop/TileWallPaper";

class TPreference : public QDialog {
    Q_OBJECT
public:
    TPreference(QWidget* owner, const AppServices& services, PreferenceTarget target, int panelWidth,
                int panelHeight, int borderWidth, int scanImageType);
    ~TPreference() override;

    // The results, read after OK.
    bool SettingsChanged() const { return settingsChanged_; }
    bool WallPaperChanged() const { return wallPaperChanged_; }
    int BorderWidth() const { return borderWidth_; }
    PreferenceResult Result() const;
    bool DesktopStyleEnabled() const;

    TRadioGroup *SizeGroup, *BorderGroup, *ScanImageTypeRadio;
    TRadioGroup *WallPaperRadioGroup, *WallPaperStyle, *DesktopWallPaperStyle;
    QTabWidget *PageControl, *PageControl2;
    QFrame* Panel;
    QCheckBox* CheckBox1;
    QPushButton *OKBtn, *BitBtn1;
    // The sample panel (null after the dialog closed).
    TDbMediaPanel* Sample() const { return sample_; }

    void SizeGroupClick();
    void BorderGroupClick();
    void ScanImageTypeRadioClick();
    void CheckBox1Click();
    void WallPaperRadioGroupClick();
    void WallPaperStyleClick();
    void DesktopWallPaperStyleClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    void PlaceSample();
    void FreeSample();

    const AppServices& services_;
    PreferenceTarget target_;
    int panelWidth_, panelHeight_, borderWidth_;
    int areaWidth_ = 0, areaHeight_ = 0;
    bool settingsChanged_ = false;
    bool wallPaperChanged_ = false;
    TDbMedia sampleMedia_;
    MediaPanelContext sampleContext_;
    TDbMediaPanel* sample_ = nullptr;
};

// Applies the panel size, border and scan type the dialog ended with to s
// when it was closed with OK (modalResult QDialog::Accepted) and a setting
// changed; Cancel changes nothing here. True when s changed.
bool ApplyPreferenceResult(const TPreference& dialog, int modalResult, PanelSettings& s);

}  // namespace tessarin
