// Long values in pieces: the put-data request (kind 5) that stores a long
// parameter value in the engine before the statement runs, the buffer that
// gathers a data-at-execution value's pieces, the cancel of what was stored,
// the uploads of a client file or a whole buffer, and the get-data request
// (kind 6) that reads a fetched long value piece by piece, into the
// application's buffer or into a client file.
#pragma once
#include <cstdint>

struct CCMD;
struct ColumnBinding;
struct DataAtExecItem;

// A LongDataRef: the 8-byte long-value id, the u32 total length, the 8-byte
// table id.
constexpr int API_LONGREF_SIZE = 20;
constexpr int API_LONGREF_LENGTH = 8;   // offset of the length word
constexpr int API_LONGREF_TABLE = 12;   // offset of the table id
constexpr int API_BLOB_ID_SIZE = 8;

// A data-at-execution long value is gathered in a LongPutBuffer: its
// LongDataRef, then room for the bytes not yet stored in the engine.
constexpr std::int32_t API_LONG_PUT_BUFFER = 3970;
constexpr std::int32_t API_LONG_PUT_ROOM = API_LONG_PUT_BUFFER - API_LONGREF_SIZE;   // 3950

// The most bytes one put-data piece may carry; the engine refuses more.
constexpr std::int32_t API_PUT_PIECE_MAX = 1 << 20;

// Client files move in pieces of this size; names are at most this long.
constexpr std::int32_t API_FILE_PIECE = 4096;
constexpr std::int32_t API_FILE_NAME_MAX = 80;

// Piece flags of a put-data request.
constexpr int API_PIECE_FIRST = 1;
constexpr int API_PIECE_NEXT = 2;
constexpr int API_PIECE_LAST = 4;
constexpr int API_PIECE_FILE_OBJECT = 16;

// A LongDataRef with no value stored yet: zero, with the id of eight 0xFF
// bytes (the data travel inline).
void apiInitLongRef(unsigned char* ref);
std::uint32_t apiLongRefLength(const unsigned char* ref);
void apiSetLongRefLength(unsigned char* ref, std::uint32_t length);

// One put-data exchange: n bytes of d with the piece flags; without flag 1
// the reference's id goes in front of the data, with it the answered id is
// read into the reference. 0 for every reply below 100, else the code (its
// ErrorBlock in the statement); classes of 10000 and more applied.
int apiSendPutData(CCMD* stmt, const void* d, std::int32_t n, int flags, unsigned char* ref);

// Stores n bytes of d as the next piece of the item's value (first or
// following by its put state, or'ed with the file-object flag f); on success
// the put state becomes 1 and nothing waits in the buffer.
int apiPutLongPiece(CCMD* stmt, DataAtExecItem* item, unsigned char* ref, const void* d, std::int32_t n, int f);

// Adds n bytes of d to the item's LongPutBuffer, storing in the engine
// whatever does not fit; a piece above the buffer's room is stored straight
// from d. 0 or the code of the piece that failed.
int apiCollectLongData(CCMD* stmt, DataAtExecItem* item, const void* d, std::int32_t n, int f);

// The cancel request: the engine deletes the long values put under the
// statement's open control. 0, or a code of 100 or more.
int apiCancelPutData(CCMD* stmt);

// Stores the client file of the name (n characters) as a long value in
// pieces of 4096 bytes; the reference gets the id and the stored length.
// 0, or the code recorded in the statement.
int apiUploadFile(CCMD* stmt, const char* name, std::int32_t n, unsigned char* ref, int f);

// Stores n bytes of d as a file-object value in one piece. 0, or the code
// of the engine's refusal.
int apiUploadBuffer(CCMD* stmt, const void* d, std::int32_t n, unsigned char* ref);

// One get-data exchange: up to wanted bytes of the stored value of ref from
// offset into target; *received the bytes that came, *remaining the bytes
// of the value from offset on. 0 (a warning of the reply is not passed on),
// or the reply's code of 100 or more, or 5301 for a reply that announces
// more bytes than were asked for.
int apiLongRequest(CCMD* stmt, const unsigned char* ref, void* target, std::int32_t wanted, std::int32_t offset,
                   std::int32_t* received, std::int32_t* remaining);
// The same, the entry that other modules call.
int apiGetLongPiece(CCMD* stmt, const unsigned char* ref, void* target, std::int32_t wanted, std::int32_t offset,
                    std::int32_t* received, std::int32_t* remaining);

// The next piece of a fetched long value into the target (characters for
// SQL_C_CHAR, which get a terminator, else bytes). *more is set when more
// of the value remains; *out the bytes that remained before this piece.
int apiLongToBuffer(CCMD* stmt, ColumnBinding* bind, const unsigned char* value, void* target,
                    std::int32_t targetLength, int cType, bool* more, std::int32_t* out);

// The rest of a fetched long value into the client file of the name
// (nameLength characters; 0 writes nothing). The column counts as returned
// afterwards, even when the write failed. *out the bytes that remained.
int apiLongToFile(CCMD* stmt, ColumnBinding* bind, const unsigned char* value, const char* name,
                  std::int32_t nameLength, std::int32_t* out);

// SQLGetData, SQLPutData and SQLParamData.
int apiGetData(CCMD* stmt, int column, int cType, void* buffer, std::int32_t length, std::int32_t* lengthPtr);
int apiPutData(CCMD* stmt, void* value, std::int32_t length);
int apiParamData(CCMD* stmt, void** token);
