// The catalog calls. SQLTables, SQLColumns and SQLGetTypeInfo compose a
// SELECT over the engine's system catalog and run it as an execute direct;
// their owner, table, type and column patterns become LIKE conditions whose
// every item enters the text as one well-formed quoted literal, so that no
// pattern changes the statement. SQLStatistics and SQLSpecialColumns have
// request kinds of their own (16 and 18), answered with a description and a
// first block of rows like a query. Each leaves a result set whose
// character values are served without their trailing blanks.
#pragma once
#include <cstdint>

struct CCMD;

// The buffer the catalog SELECTs are composed in; every piece must leave
// the text below this length.
constexpr int API_CATALOG_TEXT_SIZE = 4096;

// Appends n bytes of piece (n < 0: the zero-terminated piece) when the text
// length plus n stays below size; *length grows by n. False, and nothing
// appended, otherwise.
bool apiTextAppend(char* text, std::int16_t* length, int size, const char* piece, int n = -1);

// The pieces of one group of LIKE conditions over a column.
struct ApiLikeGroup {
    const char* orPiece;     // before every item but the first
    const char* likePiece;   // " COL LIKE '"
    const char* emptyPiece;  // a list without items: " COL = ''"
};

// Appends " where" (when *where is 0; it becomes 1) or " and", " (", one
// LIKE condition per item of the comma-separated list (cut in place), or the
// empty piece when it has none, and ")". An item enters as a literal only
// when every quote in it is doubled; any other item is refused with 5308.
// 0, 6163 when a piece would reach size, or 5308; errors are posted on the
// statement.
int apiAddLikeGroup(CCMD* stmt, char* list, const ApiLikeGroup& group, char* text, std::int16_t* length,
                    int size, std::int16_t* where);

// A text argument of a catalog call given with a length (SQL_NTS -3: zero
// terminated) made into a zero-terminated copy under the statement's result
// key; *copy stays null when text is null. 0, 5327 for a negative length
// other than SQL_NTS or a terminated text longer than 32767 bytes, or the
// heap's code; posted.
int apiCopyCatalogArg(CCMD* stmt, const unsigned char* text, std::int16_t length, char** copy);

// The length of a text argument: length itself, or the measured length for
// SQL_NTS (-1 when the text is longer than 32767 bytes); 0 for a null text.
std::int32_t apiCatalogArgLength(const unsigned char* text, std::int16_t length);

// Appends the owner and table-name conditions of a catalog SELECT to the
// text (length in/out, buffer size), with *where saying whether the text
// has its WHERE clause (read and updated). A qualifier must be null or
// empty (5330); a negative length other than SQL_NTS is 5327. 0 or the
// code, posted on the statement.
int apiAddPatternConditions(CCMD* stmt, const unsigned char* qualifier, std::int16_t qualifierLength,
                            const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
                            std::int16_t tableLength, char* text, std::int16_t* length, int size,
                            std::int16_t* where);

int apiTables(CCMD* stmt, const unsigned char* qualifier, std::int16_t qualifierLength,
              const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
              std::int16_t tableLength, const unsigned char* types, std::int16_t typesLength);
int apiColumns(CCMD* stmt, const unsigned char* qualifier, std::int16_t qualifierLength,
               const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
               std::int16_t tableLength, const unsigned char* column, std::int16_t columnLength);
int apiGetTypeInfo(CCMD* stmt, int sqlType);
int apiStatistics(CCMD* stmt, const unsigned char* qualifier, std::int16_t qualifierLength,
                  const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
                  std::int16_t tableLength, int unique, int accuracy);
int apiSpecialColumns(CCMD* stmt, int columnType, const unsigned char* qualifier, std::int16_t qualifierLength,
                      const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
                      std::int16_t tableLength, int scope, int nullable);

// The 8-byte argument block after the request header of kinds 16 and 18.
struct CatalogArgBlock {
    std::int16_t first;    // 0 (statistics) or the column type
    std::uint8_t unused[2];
    std::int16_t second;   // the unique option or the scope
    std::int16_t third;    // the accuracy option or the nullable option
};
static_assert(sizeof(CatalogArgBlock) == 8);

// The three names of a kind 16 or 18 request with their lengths.
struct ApiCatalogNames {
    const unsigned char* text[3];  // qualifier, owner, table name; null: not given
    std::int16_t length[3];
};

// The length and qualifier checks of a kind 16 or 18 call: 5327 for a
// negative length other than SQL_NTS or a terminated name longer than 32767
// bytes, 5330 for a qualifier given with a length above 0 or as a
// terminated text. 0 or the code, posted with file as the source.
int apiCheckCatalogNames(CCMD* stmt, const ApiCatalogNames& names, const char* file);

// The exchange of request kind 16 or 18 after the call's own checks: the
// state check (function fn), the release of the previous result, the
// request, and the reply's description and first rows, classed like a
// query's. file is the caller's source name for posted errors.
int apiCatalogRequest(CCMD* stmt, int kind, int fn, const CatalogArgBlock& args, const ApiCatalogNames& names,
                      const char* file);
