/*
 * Sends a message to the installed hook, or to a stderr fallback while the hook pointer is null.
 */
#include "plat/plmsgbox.h"

#include <cstdio>

namespace {

int defaultHook(const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    // Cancel comes back whatever button set was asked for, so a yes/no caller must handle it too.
    return PL_IDCANCEL;
}

PlMessageBoxHook g_hook = nullptr;

}  // namespace

PlMessageBoxHook plSetMessageBoxHook(PlMessageBoxHook hook) {
    PlMessageBoxHook old = g_hook;
    g_hook = hook;
    return old;
}

int plMessageBox(const char* text, const char* caption, unsigned flags) {
    return (g_hook ? g_hook : defaultHook)(text, caption, flags);
}
