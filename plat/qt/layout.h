// The program's settings and the layout of its toolbars, kept per user in
// QSettings under "Corvenna/Tessarin" (~/.config/Corvenna/Tessarin.conf).
// The toolbars' state goes under the group "Toolbars" as the main window's
// saveState, so their layout comes back at the next start.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class QMainWindow;
class QSettings;

namespace tessarin {

class LayoutStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QVariant Value(const QString& key, const QVariant& fallback = QVariant()) const = 0;
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
    // Writes what is pending; false when the store could not be written.
    virtual bool Flush() = 0;

    // The main window's toolbar layout.
    void SaveToolbars(const QMainWindow* window);
    // False when nothing was stored or it did not fit the window.
    bool RestoreToolbars(QMainWindow* window) const;

signals:
    void Stored(const QString& key);
};

class QtLayoutStore : public LayoutStore {
    Q_OBJECT
public:
    // file empty: the user's QSettings of "Corvenna/Tessarin"; else that
    // ini file.
    explicit QtLayoutStore(const QString& file = QString(), QObject* parent = nullptr);
    ~QtLayoutStore() override;
    QVariant Value(const QString& key, const QVariant& fallback = QVariant()) const override;
    void SetValue(const QString& key, const QVariant& value) override;
    bool Flush() override;

private:
    std::unique_ptr<QSettings> settings_;
};

class FakeLayoutStore : public LayoutStore {
    Q_OBJECT
public:
    using LayoutStore::LayoutStore;
    QVariant Value(const QString& key, const QVariant& fallback = QVariant()) const override {
        return values_.value(key, fallback);
    }
    void SetValue(const QString& key, const QVariant& value) override;
    bool Flush() override { return true; }
    const QHash<QString, QVariant>& Values() const { return values_; }

private:
    QHash<QString, QVariant> values_;
};

}  // namespace tessarin
