#include "plat/pllogin.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* LOGIN_CAPTION = "QUILLON 2.0   Login Dialog";

// Tells what was asked and answers Cancel: a library has no window to ask
// in. The password is no part of the text.
int defaultHook(void*, PlLoginFields* f) {
    std::fprintf(stderr, "[%s] Data Source: %s User ID: %s\n", LOGIN_CAPTION,
                 f->dataSource != nullptr ? f->dataSource : "", f->user);
    return 0;
}

PlLoginHook g_hook = nullptr;

void copyField(char* dst, const char* src) {
    const std::size_t n = src != nullptr ? strnlen(src, PL_LOGIN_FIELD_LEN) : 0;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Clears a secret so that the compiler keeps the stores.
void clearSecret(char* p, std::size_t n) {
    volatile char* v = p;
    while (n-- > 0) *v++ = '\0';
}

}  // namespace

PlLoginHook plSetLoginHook(PlLoginHook hook) {
    PlLoginHook old = g_hook;
    g_hook = hook;
    return old;
}

bool LoginDlgProc(void* owner, const char* dataSource, char* user, char* password) {
    if (user == nullptr || password == nullptr) return false;
    PlLoginFields f = {};
    f.dataSource = dataSource != nullptr ? dataSource : "";
    copyField(f.user, user);
    const bool ok = (g_hook ? g_hook : defaultHook)(owner, &f) == 1;
    if (ok) {
        // A hook that filled a field to its end still hands back 80 characters.
        f.user[PL_LOGIN_FIELD_LEN] = '\0';
        f.password[PL_LOGIN_FIELD_LEN] = '\0';
        copyField(user, f.user);
        copyField(password, f.password);
    }
    clearSecret(f.password, sizeof f.password);
    return ok;
}

PlRect CenterDialog(PlRect d, PlRect parent, PlRect desktop) {
    const int w = d.right - d.left, h = d.bottom - d.top;
    int left = parent.left + ((parent.right - parent.left) - w) / 2;
    int top = parent.top + ((parent.bottom - parent.top) - h) / 2;
    if (left + w > desktop.right) left = desktop.right - w;
    if (top + h > desktop.bottom) top = desktop.bottom - h;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    return PlRect{left, top, left + w, top + h};
}
