// The program's temporary directory: a private folder (mode 0700, made by
// mkdtemp with a name of its own) under $TMPDIR or /tmp, removed with
// everything in it when the object goes. Every temporary file of the
// program lives here, so no fixed name is ever used in the shared folder.
// The path is kept short, because paths travel through the database
// library's fixed-size fields.
#pragma once

#include <QString>

namespace tessarin {

class TempDir {
public:
    // base empty: $TMPDIR when it is short enough, else /tmp.
    explicit TempDir(const QString& base = QString());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    // The folder, without a trailing separator (empty when it could not be
    // made).
    const QString& Path() const { return path_; }
    // The folder followed by the separator, as the program's temporary path.
    QString PathWithSeparator() const { return path_.isEmpty() ? QString() : path_ + QLatin1Char('/'); }
    // A file of the folder; empty for a name that is not a plain file name
    // (empty, with a separator, "." or "..").
    QString FilePath(const QString& name) const;

private:
    QString path_;
};

// The longest $TMPDIR used as the base; a longer one falls back to /tmp.
inline constexpr int kMaxTempBase = 32;

}  // namespace tessarin
