// The TCP transport behind the message layer's switch: a database server
// process reached over a socket. Until the socket transport exists, connect
// answers 1503 ERR_CANT_CON_SRV ("cannot connect to server") and every other
// routine behaves as a block without a socket.
#pragma once
#include <cstdint>

#include "cli/net/netmsg.h"

int netcsConnect(MessageBlock* block, const char* database, const char* user, const char* password,
                 std::int32_t* sessionId, int mode, int timeout);
int netcsDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown);
// Buffers the piece; convert runs on the buffered copy when the swap flag is set.
int netcsPut(MessageBlock* block, const void* data, UtSwapFn convert, std::int32_t length);
// Receives exactly length bytes; the caller (netGet) converts them.
int netcsGet(MessageBlock* block, void* dest, std::int32_t length);
int netcsSkip(MessageBlock* block, std::int32_t length);
int netcsFlush(MessageBlock* block);
int netcsTurn(MessageBlock* block);
void netcsClose(MessageBlock* block);
