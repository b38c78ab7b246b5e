/*
 * Walks a folder tree depth-first and offers the regular files it meets to callbacks. Execute
 * marks the object as running, fires the start event, hands root_ to the recursive walk and fires
 * the end event whether the walk returns or throws. For each file, walk asks DoAddFileQuery first
 * and calls DoAddFile only if canAdd is still true afterwards. The setters throw while running_ is
 * set, so options_ and root_ stay fixed for the whole walk and have to be chosen before Execute.
 */
#include "workspace/files/fileiterator.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {

namespace {

const char kChangeOnFly[] = "Cannot change options on fly. Try later";
const char kNotAvailable[] = "Iterator is not available at the moment. Please call later, but do call";

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Sets the running byte back on every way out of a walk.
struct RunGuard {
    std::uint8_t& running;
    ~RunGuard() { running = 0; }
};

}  // namespace

// Seconds are halved to fit five bits, so odd seconds round down. 2001-02-03 04:05:06 packs to
// date 21<<9 | 2<<5 | 3 = 10819 and time 4<<11 | 5<<5 | 3 = 8355. The year field has seven bits,
// so years after 2107 give 0 too, and from 2044 on the top bit is set and the result is negative.
std::int32_t DosDateTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80 || tm.tm_year > 80 + 127) return 0;
    const std::uint32_t date = static_cast<std::uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return static_cast<std::int32_t>(date << 16 | time);
}

TFileIterator::TFileIterator(QObject*) {}

void TFileIterator::SetOptions(TFileIteratorOptions options) {
    if (running_) throw EFileIteratorError(kErrChangeOnFly, kChangeOnFly);
    options_ = options;
}

void TFileIterator::SetRootFolder(const QString& folder) {
    if (running_) throw EFileIteratorError(kErrChangeOnFly, kChangeOnFly);
    root_ = folder;
}

void TFileIterator::DoAddFile(const QString& fileName, const TFileInfo& info) {
    if (OnAddFile) OnAddFile(this, fileName, info);
}

void TFileIterator::DoAddFileQuery(const QString& fileName, const TFileInfo& info, bool& canAdd) {
    if (OnAddFileQuery) OnAddFileQuery(this, fileName, info, canAdd);
}

void TFileIterator::DoActivate() {
    if (OnActivate) OnActivate(this);
}

void TFileIterator::DoTerminate() {
    if (OnTerminate) OnTerminate(this);
}

void TFileIterator::Execute() {
    // Has to come before the guard: a nested call that got as far as creating one would clear the
    // flag of the outer walk.
    if (running_) throw EFileIteratorError(kErrNotAvailable, kNotAvailable);
    if (!OnAddFile && !OnAddFileQuery) return;
    running_ = 1;
    // Lives until after DoTerminate on both ways out, so the end event still sees Running() as
    // true.
    RunGuard guard{running_};
    try {
        DoActivate();
        walk(root_);
    } catch (...) {
        DoTerminate();
        throw;
    }
    DoTerminate();
}

void TFileIterator::walk(const QString& folder) {
    QString f = folder;
    // The size test keeps the root "/" from becoming an empty path.
    if (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    const QByteArray dirPath = QFile::encodeName(f);
    const int dfd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;  // an unreadable folder yields nothing
    // On success the stream owns dfd and closedir closes it; only a failed fdopendir leaves it to
    // be closed by hand.
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(dfd));
    if (!dir) {
        ::close(dfd);
        return;
    }
    const QString prefix = f == QLatin1String("/") ? f : f + QLatin1Char('/');
    while (dirent* e = readdir(dir.get())) {
        const char* name = e->d_name;
        struct stat st {};
        // The entry itself, not what a link points to: a link to a folder
        // is not entered.
        if (fstatat(dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            // Flags 0 follow the link, so a dangling link fails here and is skipped.
            if (fstatat(dirfd(dir.get()), name, &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
            st = target;  // a link to a file stands for the file
        }
        const QString qname = QFile::decodeName(name);
        if (S_ISDIR(st.st_mode)) {
            if (name[0] == '.') continue;
            if (options_ & fiRecurseFolders) walk(prefix + qname);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;  // devices, pipes and sockets are no files to add
        TFileInfo info;
        if (options_ & fiDetails) {
            // A file of 3 GiB is reported as 2147483647 bytes.
            info.size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(st.st_size);
            info.time = DosDateTime(st.st_mtim.tv_sec);
            info.attributes = faArchive;
            // AT_EACCESS asks for the effective user, as an actual open would.
            if (faccessat(dirfd(dir.get()), name, W_OK, AT_EACCESS) != 0) info.attributes |= faReadOnly;
            if (name[0] == '.') info.attributes |= faHidden;
        }
        const QString reported = (options_ & fiPath) ? prefix + qname : qname;
        bool canAdd = true;
        DoAddFileQuery(reported, info, canAdd);
        if (canAdd) DoAddFile(reported, info);
    }
}

}  // namespace tessarin
