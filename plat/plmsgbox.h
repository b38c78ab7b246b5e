// Message boxes shown from inside a library. The libraries have no window of
// their own: the process installs a hook (the desktop program shows a dialog);
// without one the text goes to stderr and the answer is "cancel".
#pragma once
#include "plat/plapi.h"

// Button sets and answers, with the values the libraries pass and test.
enum PlMsgBoxFlags : unsigned {
    PL_MB_OK = 0x0000,
    PL_MB_OKCANCEL = 0x0001,
    PL_MB_YESNO = 0x0004,
    PL_MB_ICONSTOP = 0x0010,
    PL_MB_ICONQUESTION = 0x0020,
    PL_MB_ICONEXCLAMATION = 0x0030,
    PL_MB_ICONINFORMATION = 0x0040,
};
enum PlMsgBoxAnswer : int {
    PL_IDOK = 1,
    PL_IDCANCEL = 2,
    PL_IDYES = 6,
    PL_IDNO = 7,
};

using PlMessageBoxHook = int (*)(const char* text, const char* caption, unsigned flags);

// Installs the process-wide hook (nullptr restores the default); returns the
// previous one.
PL_API PlMessageBoxHook plSetMessageBoxHook(PlMessageBoxHook hook);

// Shows a message through the hook and returns its answer.
PL_API int plMessageBox(const char* text, const char* caption, unsigned flags);
