// TFileIterator: walks a folder tree depth-first and reports each file
// through events, for the recovery wizard's search for database files.
// Directories whose names begin with "." (".", ".." and hidden ones) are
// not entered, and a symbolic link to a directory is never followed, so a
// link that points back up the tree cannot make the walk endless.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QObject;

namespace tessarin {

enum TFileIteratorOption : unsigned {
    fiPath = 1,            // report full paths
    fiDetails = 2,         // fill the file details
    fiRecurseFolders = 4,  // descend into sub-folders
};
using TFileIteratorOptions = unsigned;

// The file's size in bytes (at most 2^31 - 1: the field has 32 bits), its
// last-write time as a DOS packed date and time in local time, and its
// attribute bits.
struct TFileInfo {
    std::int32_t size = 0;
    std::int32_t time = 0;
    std::int32_t attributes = 0;
};
static_assert(sizeof(TFileInfo) == 12, "three 32-bit fields");

// The attribute bits the walk reports.
enum : std::int32_t {
    faReadOnly = 0x01,  // the user may not write the file
    faHidden = 0x02,    // its name begins with "."
    faArchive = 0x20,   // every regular file
};

// The texts of the two errors.
inline constexpr int kErrChangeOnFly = 54260;
inline constexpr int kErrNotAvailable = 54261;

class EFileIteratorError : public std::runtime_error {
public:
    EFileIteratorError(int code, const char* text) : std::runtime_error(text), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

class TFileIterator {
public:
    using TAddFileEvent = std::function<void(TFileIterator* sender, const QString& fileName, const TFileInfo& info)>;
    using TAddFileQueryEvent =
        std::function<void(TFileIterator* sender, const QString& fileName, const TFileInfo& info, bool& canAdd)>;
    using TNotifyEvent = std::function<void(TFileIterator* sender)>;

    // Idle, every option set, the root folder "/".
    explicit TFileIterator(QObject* owner = nullptr);
    virtual ~TFileIterator() = default;

    TFileIteratorOptions Options() const { return options_; }
    // Raises 54260 while a walk runs.
    void SetOptions(TFileIteratorOptions options);
    const QString& RootFolder() const { return root_; }
    // Raises 54260 while a walk runs.
    void SetRootFolder(const QString& folder);
    bool Running() const { return running_ != 0; }

    TAddFileEvent OnAddFile;
    TAddFileQueryEvent OnAddFileQuery;
    TNotifyEvent OnActivate;
    TNotifyEvent OnTerminate;

    // Walks RootFolder. Raises 54261 when called during a walk (from an
    // event); does nothing when neither file event is set. An error raised
    // by an event ends the walk, runs OnTerminate and goes on to the caller.
    void Execute();

protected:
    virtual void DoAddFile(const QString& fileName, const TFileInfo& info);
    virtual void DoAddFileQuery(const QString& fileName, const TFileInfo& info, bool& canAdd);
    virtual void DoActivate();
    virtual void DoTerminate();

private:
    void walk(const QString& folder);
    TFileIteratorOptions options_ = fiPath | fiDetails | fiRecurseFolders;
    std::uint8_t running_ = 0;
    QString root_ = QStringLiteral("/");
};

// A time as a DOS packed date (high word) and time (low word); 0 before 1980.
std::int32_t DosDateTime(std::int64_t unixSeconds);

}  // namespace tessarin
