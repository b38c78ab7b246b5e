// The login prompt shown from inside a library when a connect lacks its user
// or password. Like the message boxes it goes through a process-wide hook
// (the desktop program shows a dialog); without one the prompt goes to
// stderr and answers as if cancelled.
#pragma once
#include "plat/plapi.h"

// The longest user and password the prompt hands back.
constexpr int PL_LOGIN_FIELD_LEN = 80;

// What the prompt shows and what it hands back. The data source is shown
// read-only; user comes in filled and goes out as typed; password goes out
// only. The hook must never echo, log or keep the password.
struct PlLoginFields {
    const char* dataSource;
    char user[PL_LOGIN_FIELD_LEN + 1];
    char password[PL_LOGIN_FIELD_LEN + 1];
};

// owner: the caller's window, or null. 1 for OK, 0 for Cancel.
using PlLoginHook = int (*)(void* owner, PlLoginFields* fields);

// Installs the process-wide hook (nullptr restores the default); returns the
// previous one.
PL_API PlLoginHook plSetLoginHook(PlLoginHook hook);

// The dialog procedure of the prompt: shows dataSource and user, and on OK
// copies the user and password typed (each cut to 80 characters) back into
// user and password (each 81 bytes); returns true for OK, false for Cancel.
// The password field the hook filled is cleared before the call returns.
PL_API bool LoginDlgProc(void* owner, const char* dataSource, char* user, char* password);

// A window's rectangle in screen co-ordinates.
struct PlRect {
    int left, top, right, bottom;
};

// Where a dialog goes: centred over its parent's client area, moved up or
// left to stay on the desktop, then to 0 where an edge became negative; the
// size is kept.
PL_API PlRect CenterDialog(PlRect dialog, PlRect parentClient, PlRect desktop);
