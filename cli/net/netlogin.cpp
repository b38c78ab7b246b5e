// Packing and unpacking the login body. The unpacker reads a body that came
// from outside: every length byte is held against what is left of the body
// and against the room of its output before a byte is copied.
#include "cli/net/netlogin.h"

#include <cstring>

#include "ut/src/uterrno.h"

int netPackLogin(const char* database, const char* user, const char* password, const char* client,
                 unsigned char* body, int capacity, std::int16_t* length) {
    if (length != nullptr) *length = 0;
    if (body == nullptr || capacity < 0) return ERR_NET_OVERFLOW;
    const char* strings[4] = {database, user, password, client};
    int at = 0;
    for (const char* s : strings) {
        // The length byte is the count modulo 256, and that many bytes follow.
        std::size_t n = s != nullptr ? std::strlen(s) % 256 : 0;
        if (at + 1 + static_cast<int>(n) > capacity) return ERR_NET_OVERFLOW;
        body[at++] = static_cast<unsigned char>(n);
        if (n > 0) std::memcpy(body + at, s, n);
        at += static_cast<int>(n);
    }
    if (length != nullptr) *length = static_cast<std::int16_t>(at);
    return RTN_OK;
}

namespace {

// Copies n bytes into the field, cut to its room, and terminates it.
void putField(NetLoginField f, const unsigned char* src, int n) {
    if (f.text == nullptr || f.capacity <= 0) return;
    int keep = n < f.capacity - 1 ? n : f.capacity - 1;
    if (keep > 0) std::memcpy(f.text, src, static_cast<std::size_t>(keep));
    f.text[keep] = '\0';
}

}  // namespace

int netUnpackLogin(NetLoginField database, NetLoginField user, NetLoginField password, NetLoginField client,
                   const unsigned char* body, int length) {
    NetLoginField fields[4] = {database, user, password, client};
    for (NetLoginField& f : fields) putField(f, nullptr, 0);
    if (body == nullptr || length < 0) return ERR_NET_UNDERFLOW;
    int at = 0;
    for (NetLoginField& f : fields) {
        if (at >= length) return ERR_NET_UNDERFLOW;
        int n = body[at++];
        int left = length - at;
        if (n > left) {
            putField(f, body + at, left);
            return ERR_NET_UNDERFLOW;
        }
        putField(f, body + at, n);
        at += n;
    }
    return RTN_OK;
}

int netUnpackLoginBody(LoginBody* out, const unsigned char* body, int length) {
    if (out == nullptr) return ERR_NET_UNDERFLOW;
    return netUnpackLogin({out->database, sizeof out->database}, {out->user, sizeof out->user},
                          {out->password, sizeof out->password}, {out->client, sizeof out->client}, body, length);
}

void netClearSecret(void* p, std::size_t n) {
    if (p != nullptr) explicit_bzero(p, n);
}
