// The parser's fields of a statement's compile area: the text and token
// reader state, the flags the grammar actions share, and the results.
#pragma once
#include <cstdint>

struct LxToken;
struct pn_t;

struct LxParseState {
    std::uint16_t paramCount;     // "?" markers met so far (counted by the query-tree builder)
    std::uint8_t commaFlag;       // a "," was the last separator read
    std::uint8_t keywordFlag;     // the current token was an identifier found among the keywords
    std::uint8_t aggregateFlag;   // an aggregate call was reduced since the last select head
    std::uint8_t subqueryFlag;    // a subquery predicate was reduced since the last select head
    std::int32_t captureStart;    // text capture: -1 from the next token, 0 none, else a position
    std::int32_t prevTokenEnd;    // end of the token before the current one
    std::int32_t curTokenEnd;     // end of the current token
    std::int32_t curToken;        // number of the token last delivered
    std::int32_t scanPos;         // scanner position, -1 before the first character
    std::int32_t lastIndex;       // last character after trimming, -1 for a blank text
    std::int32_t scanLength;      // text length handed to the scanner
    char* text;                   // the statement text (the command's own copy)
    LxToken* token;               // the scanner's token record
    std::int32_t errorPos;        // end of the token a scanner error was found at, -1 otherwise
    std::int32_t textLength;      // length on entry, trimmed length afterwards
    pn_t* root;                   // the statement's tree after a successful parse
    pn_t* tokenValue;             // leaf of the token last delivered
    pn_t* reductionValue;         // node produced by the last grammar action
};
