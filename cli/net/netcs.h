// The TCP transport behind the message layer's switch: the SQL engine runs in
// a database server process reached over a socket. The database's section of
// qvconfig.ini names the server (DB_SVADR), its port (DB_PTNUM) and the word
// sent after the byte-order handshake (DB_DTCLT).
//
// A connect resolves the address, tries the server with pauses between
// refused attempts, sets the socket options, reads the server's byte-order
// word and logs in. Requests are buffered in a 4096-byte send buffer (a piece
// of 4096 bytes or more goes out directly) and sent by the flush; replies are
// received to the exact length the caller asks for. Failures are recorded in
// the block with the socket error in Winsock's numbering (10061 refused,
// 10060 timed out, 10004 interrupted ...).
//
// The socket has SO_KEEPALIVE set, so that a call waiting for a server that
// vanished ends once the system gives the connection up; there is no read
// time-out, since a long statement is legitimate.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cli/net/netmsg.h"

// Configuration defaults and fixed values of the transport.
constexpr std::uint16_t NET_TCP_DEFAULT_PORT = 23000;
constexpr std::int16_t NET_TCP_DEFAULT_DTCLT = 300;
constexpr std::uint16_t NET_TCP_PROBE_PORT = 7;
constexpr int NET_TCP_SOCKET_BUFFER = 8192;      // SO_SNDBUF and SO_RCVBUF
constexpr int NET_TCP_IO_CHUNK = 24576;          // most bytes of one send or receive
constexpr int NET_TCP_SKIP_CHUNK = 64;           // most bytes of one skipped piece
constexpr int NET_TCP_EMPTY_READS = 11;          // empty reads in a row that end a receive
constexpr int NET_TCP_INTERRUPTED_READS = 20;    // interrupted reads retried in a row
constexpr int NET_TCP_REFUSED_RETRIES = 5;       // retries after a refusal with timeout 0
constexpr int NET_TCP_RETRY_PAUSE_MS = 100;      // pause after a refused attempt
constexpr int NET_COMPUTER_NAME_MAX = 40;
constexpr const char* NET_ANONYMOUS_CLIENT = "anonymous";

// Socket errors in Winsock's numbering, as the transport reports them.
enum NetSockError : int {
    NET_WSAEINTR = 10004,
    NET_WSAEBADF = 10009,
    NET_WSAEACCES = 10013,
    NET_WSAEFAULT = 10014,
    NET_WSAEINVAL = 10022,
    NET_WSAEMFILE = 10024,
    NET_WSAEWOULDBLOCK = 10035,
    NET_WSAEINPROGRESS = 10036,
    NET_WSAEALREADY = 10037,
    NET_WSAENOTSOCK = 10038,
    NET_WSAEDESTADDRREQ = 10039,
    NET_WSAEMSGSIZE = 10040,
    NET_WSAEPROTOTYPE = 10041,
    NET_WSAENOPROTOOPT = 10042,
    NET_WSAEPROTONOSUPPORT = 10043,
    NET_WSAEOPNOTSUPP = 10045,
    NET_WSAEAFNOSUPPORT = 10047,
    NET_WSAEADDRINUSE = 10048,
    NET_WSAEADDRNOTAVAIL = 10049,
    NET_WSAENETDOWN = 10050,
    NET_WSAENETUNREACH = 10051,
    NET_WSAENETRESET = 10052,
    NET_WSAECONNABORTED = 10053,
    NET_WSAECONNRESET = 10054,
    NET_WSAENOBUFS = 10055,
    NET_WSAEISCONN = 10056,
    NET_WSAENOTCONN = 10057,
    NET_WSAESHUTDOWN = 10058,
    NET_WSAETIMEDOUT = 10060,
    NET_WSAECONNREFUSED = 10061,
    NET_WSAEHOSTDOWN = 10064,
    NET_WSAEHOSTUNREACH = 10065,
};

// The Winsock number of a POSIX errno value (0 stays 0; an errno without a
// counterpart becomes 10000 plus its value).
int netcsSocketError(int err);

// Message texts and captions of the connect's message boxes.
constexpr const char* NET_TCP_CAPTION_NETWORK = "Network Error";
constexpr const char* NET_TCP_TEXT_CREATE = "Create Socket Error!";
constexpr const char* NET_TCP_TEXT_REFUSED = "Connection Refused! RC = %d\n";
constexpr const char* NET_TCP_TEXT_TIMEOUT = "Connection Timeout or Destination Host No Response! RC = %d\n";
constexpr const char* NET_TCP_TEXT_OTHER = "Network Connection Error ! RC = %d\n";

// ---------------------------------------------------------------------------
// The transport's operations, dispatched by the message layer.

// Opens the connection named by the database's section and logs in (request
// kind 10 with w3 0, the computer name as client name). timeout: seconds
// that the connect may take up to the first refusal (0: no deadline, 5
// retries). 0 with the session id (a login warning is not passed on), or an
// error code with the session id 0; every failure leaves the transport
// closed.
int netcsConnect(MessageBlock* block, const char* database, const char* user, const char* password,
                 std::int32_t* sessionId, int mode, int timeout);

// Sends request kind 11 and reads the reply; below 100 the transport is
// closed, otherwise the ErrorBlock is recorded and the connection stays.
int netcsDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown);

// Buffers a piece shorter than the send buffer (after a flush when it would
// not fit behind what is buffered) and converts the copy when the swap flag
// is set; a piece of 4096 bytes or more is sent directly, converted in a copy
// of its own. 0, or the pending code (a failure becomes the pending code).
int netcsPut(MessageBlock* block, const void* data, UtSwapFn convert, std::int32_t length);

// Receives exactly length bytes (the caller, netGet, converts them). 0, or
// 21522 with the transport closed (thrown when the block is armed).
int netcsGet(MessageBlock* block, void* dest, std::int32_t length);

// Receives and drops length bytes in pieces of at most 64; failures as
// netcsGet.
int netcsSkip(MessageBlock* block, std::int32_t length);

// Sends the buffered bytes. 0; 21521 without a socket or after a short send
// (the socket is then closed); a pending code is returned and stays set.
int netcsFlush(MessageBlock* block);

// As netcsFlush, for a reply written on this side: the block's error code
// after a full send, 21523 after a short one.
int netcsTurn(MessageBlock* block);

// Frees the send buffer and closes the socket.
void netcsClose(MessageBlock* block);

// ---------------------------------------------------------------------------
// The transport's own steps, for the server side and for tests.

// Prepares the socket layer; POSIX sockets need nothing, so always 0.
int netcsStartup();

// Sends n bytes in pieces of at most 24576 (never raising SIGPIPE). The count
// sent; *error (when given) gets the Winsock number of a failure, else 0.
std::int32_t netcsSendAll(int socket, const void* data, std::int32_t n, int* error = nullptr);

// Receives n bytes in pieces of at most 24576. An empty read counts, and the
// 11th in a row ends the loop; an interrupted read is retried, 20 times in a
// row at most; any other failure ends it at once. The count received; *error
// as netcsSendAll.
std::int32_t netcsRecvAll(int socket, void* buffer, std::int32_t n, int* error = nullptr);

// Resolves a server name to an IPv4 address in network order: "" is address
// 0 (this machine); a name whose first character is a digit and whose second
// is a digit or '.' is a dotted address; any other name is looked up as a
// host name (its first IPv4 address). 0, or 1502 ERR_HNM_NOT_FND (a dotted
// address that does not parse too).
int netcsResolve(const char* name, std::uint32_t* address);

// The client name of a TCP login: the computer name cut to 40 bytes, or
// "anonymous" when it is empty. out holds NET_COMPUTER_NAME_MAX + 1 bytes.
void netcsClientName(char* out);

// The number of connection attempts that the last connect made (for tests).
int netcsLastAttempts();
