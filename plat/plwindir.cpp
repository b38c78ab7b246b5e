/*
 * Derives the directories from the environment and creates them on the way. Nothing is cached, so
 * a changed variable counts from the next call.
 */
#include "plat/plwindir.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "plat/plenv.h"

namespace {

// mkdir -p: each missing component is made in turn; one that exists is fine.
void makeDirs(const std::string& path) {
    // Starting at 1 keeps the leading separator of an absolute path from yielding an empty name:
    // "/a/b" makes "/a", then "/a/b".
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == PL_PATH_SEP) {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
        }
    }
}

}  // namespace

std::string plWinDir() {
    std::string dir = plGetEnv("QV_WINDIR");
    if (dir.empty()) {
        std::string base = plGetEnv("XDG_CONFIG_HOME");
        if (base.empty()) {
            std::string home = plGetEnv("HOME");
            base = (home.empty() ? std::string(".") : home) + "/.config";
        }
        // The subfolder belongs to the default only; a directory from QV_WINDIR is taken as it
        // stands.
        dir = base + "/tessarin";
    }
    while (dir.size() > 1 && dir.back() == PL_PATH_SEP) dir.pop_back();
    makeDirs(dir);
    return dir;
}

std::string plSystemDir() {
    std::string dir = plWinDir() + PL_PATH_SEP + "system32";
    makeDirs(dir);
    return dir;
}

std::size_t plWinDirInto(char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    std::string dir = plWinDir() + PL_PATH_SEP;
    // With "/a/b/" and size 4, three characters are copied and 3 is returned.
    std::size_t n = dir.size() < size - 1 ? dir.size() : size - 1;
    std::memcpy(buf, dir.data(), n);
    buf[n] = '\0';
    return n;
}
