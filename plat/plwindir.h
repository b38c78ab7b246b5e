// The "Windows directory" of the system: where qvconfig.ini, qvdba.ini,
// qverr.msg and the wallpaper files live.
#pragma once
#include "plat/plapi.h"
#include <cstddef>
#include <string>

// The directory named by QV_WINDIR, else $XDG_CONFIG_HOME/tessarin, else
// ~/.config/tessarin. It is created when missing. No trailing separator.
PL_API std::string plWinDir();

// The folder of user-defined function libraries: <Windows directory>/system32.
PL_API std::string plSystemDir();

// Copies the Windows directory followed by the path separator into buf
// (NUL-terminated, cut to size - 1). Returns the length written.
PL_API std::size_t plWinDirInto(char* buf, std::size_t size);

// The platform's path separator, used where the system appends or cuts a
// path at a backslash.
constexpr char PL_PATH_SEP = '/';
