/*
 * Keeps named settings and, on top of them, the main window's toolbar state. Saving and restoring
 * are written once against the virtual Value and SetValue, so they work the same over QSettings
 * and over the in-memory hash. Both SetValue versions store first and then emit Stored, so a
 * listener that reads the key back gets the new value.
 */
#include "plat/qt/layout.h"

#include <QMainWindow>
#include <QSettings>

namespace tessarin {

namespace {

const QString kToolbars = QStringLiteral("Toolbars/State");
// The version of the toolbar layout; a layout of another version is not
// restored.
constexpr int kToolbarVersion = 1;

}  // namespace

void LayoutStore::SaveToolbars(const QMainWindow* window) { SetValue(kToolbars, window->saveState(kToolbarVersion)); }

bool LayoutStore::RestoreToolbars(QMainWindow* window) const {
    const QByteArray state = Value(kToolbars).toByteArray();
    // A key that was not stored gives an empty array, which answers false before the window is
    // touched.
    return !state.isEmpty() && window->restoreState(state, kToolbarVersion);
}

QtLayoutStore::QtLayoutStore(const QString& file, QObject* parent)
    : LayoutStore(parent),
      settings_(file.isEmpty() ? std::make_unique<QSettings>(QStringLiteral("Corvenna"), QStringLiteral("Tessarin"))
                               : std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

QtLayoutStore::~QtLayoutStore() = default;

QVariant QtLayoutStore::Value(const QString& key, const QVariant& fallback) const { return settings_->value(key, fallback); }

void QtLayoutStore::SetValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    emit Stored(key);
}

bool QtLayoutStore::Flush() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

void FakeLayoutStore::SetValue(const QString& key, const QVariant& value) {
    values_[key] = value;
    emit Stored(key);
}

}  // namespace tessarin
