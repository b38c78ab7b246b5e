// The import checks and the walk over dropped directories.
#include "workspace/model/importcheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "workspace/db/wsmedia.h"

namespace fs = std::filesystem;

ImportCheck CheckImportFile(const std::string& path) {
    std::error_code ec;
    // Only a regular file (or a link to one) is opened: a pipe would block
    // the window, a directory is no medium.
    if (!fs::is_regular_file(path, ec)) return ImportCheck::Unreadable;
    // Opened only to learn whether the file can be read; no content is taken from it.
    std::ifstream in(path, std::ios::binary);
    if (!in) return ImportCheck::Unreadable;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return ImportCheck::Unreadable;
    // Tested before the type, so an empty file gives Empty whatever its extension, even an unknown
    // one.
    if (size == 0) return ImportCheck::Empty;
    const std::int32_t type = MediaTypeOfExtension(ExtensionOf(path));
    // The limit itself still passes: a text of 33000 bytes is Ok, one of 33001 is refused, and a
    // .bmp of 33001 is Ok.
    if (type == kMediaTypeText && size > kMaxTextImportBytes) return ImportCheck::TextTooLarge;
    if (type == kMediaTypeOle) return ImportCheck::UnknownType;
    return ImportCheck::Ok;
}

// lastKey is ignored when hasLast is false. A last key of 2500 gives 3500.
double NextAppendKey(bool hasLast, double lastKey) { return (hasLast ? lastKey : 0.0) + 1000.0; }

bool CollectDroppedFiles(const std::vector<std::string>& dropped,
                         const std::function<DropAnswer(const std::string& directory)>& ask,
                         std::vector<std::string>* files) {
    files->clear();
    std::vector<std::string> dirs;
    for (const std::string& p : dropped) {
        std::error_code ec;
        // A path that cannot be queried, such as a missing one, counts as a file here;
        // CheckImportFile answers Unreadable for a missing one.
        if (fs::is_directory(p, ec))
            dirs.push_back(p);
        else
            files->push_back(p);
    }
    // The list grows while it is walked: index, not iterators.
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        // A copy, since a push_back further down may reallocate dirs and leave a reference
        // dangling.
        const std::string dir = dirs[i];
        const DropAnswer a = ask(dir);
        if (a == DropAnswer::Cancel) {
            files->clear();
            return false;
        }
        // Skipped before the listing, so the subdirectories of a refused directory never enter
        // dirs and are not asked about.
        if (a == DropAnswer::No) continue;
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        // The error_code forms do not throw on a file-system error: an unreadable directory gives
        // no entries, a listing that breaks off keeps what it had, and the walk goes on.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        // directory_iterator promises no order, so the sort is what makes questions and files come
        // in name order.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& x, const fs::directory_entry& y) { return x.path() < y.path(); });
        for (const fs::directory_entry& e : entries) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            std::error_code e1, e2;
            const bool isDir = e.is_directory(e1);
            if (isDir) {
                // is_directory follows links, so without this test a link back to a parent would
                // queue the same tree again and again.
                if (!e.is_symlink(e2)) dirs.push_back(e.path().string());
                continue;
            }
            // Pipes, sockets and dangling links cannot be media.
            if (e.is_regular_file(e2)) files->push_back(e.path().string());
        }
    }
    return true;
}
