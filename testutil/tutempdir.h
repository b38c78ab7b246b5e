// A temporary directory for one test, removed with everything in it when the
// test ends, and a scope that points the Windows directory (QV_WINDIR) at it.
#pragma once
#include <string>

class TuTempDir {
public:
    TuTempDir();
    ~TuTempDir();
    TuTempDir(const TuTempDir&) = delete;
    TuTempDir& operator=(const TuTempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes text to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    // The whole content of a file in the directory ("" when missing).
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Sets QV_WINDIR to a fresh temporary directory for the life of the object,
// and restores the previous value afterwards.
class TuWinDirScope {
public:
    TuWinDirScope();
    ~TuWinDirScope();
    const TuTempDir& dir() const { return dir_; }

private:
    TuTempDir dir_;
    bool hadOld_ = false;
    std::string old_;
};
