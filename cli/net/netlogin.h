// The login body (the body of request kind 10): four strings in the order
// database, user, password, client name, each behind one unsigned byte that
// holds its length (the byte count modulo 256; 0 for an absent string), no
// terminator, no padding. The password travels as it was given: callers clear
// every buffer that held a packed or unpacked body once they are done with it
// (netClearSecret), and nothing of this layer traces or reports its bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Longest body: four length bytes and four strings of 255 bytes.
constexpr int NET_LOGIN_BODY_MAX = 4 * 256;

// What the client sends at most, and what the engine keeps (its buffers hold
// one byte more for the terminator).
constexpr int NET_CLIENT_DB_MAX = 18;
constexpr int NET_CLIENT_USER_MAX = 8;
constexpr int NET_CLIENT_PASSWORD_MAX = 8;
constexpr int NET_CLIENT_NAME_MAX = 40;
constexpr int NET_ENGINE_DB_MAX = 19;
constexpr int NET_ENGINE_USER_MAX = 11;
constexpr int NET_ENGINE_PASSWORD_MAX = 11;
constexpr int NET_ENGINE_CLIENT_MAX = 43;

// The client name of every in-process login.
constexpr const char* NET_LOCAL_CLIENT = "local";

// Packs the four strings (null counts as absent) into body, which holds
// capacity bytes (NET_LOGIN_BODY_MAX is always enough), and stores the total
// length. 0, or 21525 ERR_NET_OVERFLOW when body is null or too small
// (nothing is then promised about body; *length is 0).
int netPackLogin(const char* database, const char* user, const char* password, const char* client,
                 unsigned char* body, int capacity, std::int16_t* length);

// One output of netUnpackLogin: room for capacity bytes, the terminator
// included. A string longer than capacity - 1 is cut to fit; an output with
// no room (null or capacity 0) drops its string.
struct NetLoginField {
    char* text;
    int capacity;
};

// Splits a body of length bytes into the four outputs, each terminated. Every
// length byte is checked against what is left of the body: nothing is read
// past it. 0; or 21526 ERR_NET_UNDERFLOW when the body ends before its four
// strings do (a null body or a negative length too): the outputs then hold
// what the body had, the missing ones empty. Bytes after the fourth string
// are ignored.
int netUnpackLogin(NetLoginField database, NetLoginField user, NetLoginField password, NetLoginField client,
                   const unsigned char* body, int length);

// A login body unpacked with the engine's room for each string. It holds a
// password: clear it (netClearSecret) as soon as the login is checked.
struct LoginBody {
    char database[NET_ENGINE_DB_MAX + 1];
    char user[NET_ENGINE_USER_MAX + 1];
    char password[NET_ENGINE_PASSWORD_MAX + 1];
    char client[NET_ENGINE_CLIENT_MAX + 1];
};

// netUnpackLogin into a LoginBody; results as netUnpackLogin.
int netUnpackLoginBody(LoginBody* out, const unsigned char* body, int length);

// Clears n bytes in a way the compiler keeps (a password's buffer).
void netClearSecret(void* p, std::size_t n);
