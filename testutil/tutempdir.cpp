/*
 * Creates a uniquely named directory with mkdtemp and deletes the whole tree on destruction. File
 * names are joined to its path unchecked, for binary writes and reads. The environment scope holds
 * such a directory as a member, so it exists before the variable is set and goes only after the
 * old value is back.
 */
#include "testutil/tutempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TuTempDir::TuTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessarin-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TuTempDir::~TuTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TuTempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TuTempDir::write(const std::string& name, const std::string& text) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return p;
}

std::string TuTempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TuWinDirScope::TuWinDirScope() {
    if (const char* v = std::getenv("QV_WINDIR")) {
        // Copied because setenv may invalidate getenv's pointer; the flag tells an empty old value
        // from none.
        hadOld_ = true;
        old_ = v;
    }
    ::setenv("QV_WINDIR", dir_.path().c_str(), 1);
}

TuWinDirScope::~TuWinDirScope() {
    if (hadOld_)
        ::setenv("QV_WINDIR", old_.c_str(), 1);
    else
        ::unsetenv("QV_WINDIR");
}
