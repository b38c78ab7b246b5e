// Grammar token numbers. They double as parse-node kinds throughout the SQL
// engine (query-tree builder, code generator), so the numbers are fixed and
// shared; the keyword table, the token map and the grammar all use them.
#pragma once
#include <cstdint>

// Every token the reader can deliver, as X(name, number): keywords (a name
// per token; DB, DECIMAL, INTEGER and TEMPORARY share the token of DATABASE,
// DEC, INT and TEMP), then punctuation, operators, literals and names.
#define LX_TOKEN_LIST(X) \
    X(LPAREN, 40) \
    X(RPAREN, 41) \
    X(COMMA, 44) \
    X(ALL, 257) \
    X(SELECT, 258) \
    X(DELETE, 259) \
    X(INDEX, 260) \
    X(ALTER, 261) \
    X(INSERT, 262) \
    X(UPDATE, 263) \
    X(REFERENCE, 264) \
    X(DBA, 265) \
    X(CONNECT, 266) \
    X(RESOURCE, 267) \
    X(ADD, 268) \
    X(ANY, 269) \
    X(BACKUP, 270) \
    X(AS, 271) \
    X(ASC, 272) \
    X(AT, 273) \
    X(AVG, 274) \
    X(BEGIN, 275) \
    X(COMMIT, 276) \
    X(DISCONNECT, 277) \
    X(START, 278) \
    X(TERMINATE, 279) \
    X(ROLLBACK, 280) \
    X(BETWEEN, 281) \
    X(BULK, 283) \
    X(BY, 284) \
    X(FILE, 285) \
    X(TABLESPACE, 286) \
    X(OID, 287) \
    X(CLOSE, 289) \
    X(CLUSTERING, 290) \
    X(COLD, 291) \
    X(COMMENT, 292) \
    X(CHECKPOINT, 293) \
    X(CONTINUE, 294) \
    X(COUNT, 295) \
    X(CREATE, 296) \
    X(CURRENT, 297) \
    X(CURSOR, 298) \
    X(DATABASE, 299) \
    X(DEBUG, 300) \
    X(DECLARE, 301) \
    X(DESCRIPTOR, 302) \
    X(DESC, 303) \
    X(DESCRIBE, 304) \
    X(DISTINCT, 305) \
    X(DROP, 306) \
    X(DUAL, 307) \
    X(DATA, 308) \
    X(END, 309) \
    X(EXCLUSIVE, 310) \
    X(EXECUTE, 311) \
    X(EXISTS, 312) \
    X(PASSWORD, 313) \
    X(FETCH, 314) \
    X(FOR, 315) \
    X(FROM, 316) \
    X(FOUND, 317) \
    X(GO, 318) \
    X(GOTO, 319) \
    X(GRANT, 320) \
    X(GROUP, 321) \
    X(HAVING, 322) \
    X(LONG, 323) \
    X(VARBINARY, 324) \
    X(IMMEDIATE, 325) \
    X(INCLUDE, 326) \
    X(INHERIT, 327) \
    X(INTO, 328) \
    X(IS, 329) \
    X(IDENTIFIED, 330) \
    X(KEY, 331) \
    X(PRIMARY, 332) \
    X(FOREIGN, 333) \
    X(REFERENCES, 334) \
    X(RESTRICT, 335) \
    X(CASCADE, 336) \
    X(LOCK, 337) \
    X(MIXED, 339) \
    X(MODE, 340) \
    X(BLOB, 343) \
    X(NAME, 344) \
    X(NOT, 346) \
    X(NOW, 347) \
    X(NULL, 348) \
    X(OF, 349) \
    X(OFF, 350) \
    X(ON, 351) \
    X(OPEN, 352) \
    X(ORDER, 353) \
    X(OPTION, 355) \
    X(PAGES, 356) \
    X(PAGE, 357) \
    X(PRESERVE, 358) \
    X(PREPARE, 359) \
    X(PRIVILEGES, 361) \
    X(PROGRAM, 362) \
    X(PUBLIC, 363) \
    X(RECOVER, 365) \
    X(REMOVE, 367) \
    X(RESET, 368) \
    X(REVOKE, 369) \
    X(ROW, 370) \
    X(RUN, 371) \
    X(SAVEPOINT, 372) \
    X(SECTION, 374) \
    X(SERVER, 375) \
    X(SET, 376) \
    X(SHARE, 377) \
    X(SQLCA, 378) \
    X(SQLDA, 379) \
    X(SQLERROR, 380) \
    X(SQLWARNING, 381) \
    X(STATISTICS, 382) \
    X(STOP, 383) \
    X(SUM, 384) \
    X(SYNONYM, 385) \
    X(TABLE, 386) \
    X(TRANSFER, 387) \
    X(TO, 388) \
    X(TYPE, 390) \
    X(UNION, 391) \
    X(UNIQUE, 392) \
    X(USER, 393) \
    X(USING, 394) \
    X(VALUES, 395) \
    X(VIEW, 396) \
    X(WARM, 397) \
    X(WHENEVER, 398) \
    X(WHERE, 399) \
    X(WITH, 400) \
    X(WORK, 401) \
    X(COLUMNS, 402) \
    X(TEMP, 403) \
    X(DOUBLE, 406) \
    X(BINARY, 407) \
    X(CHAR, 408) \
    X(DEC, 409) \
    X(DATE, 410) \
    X(MONEY, 411) \
    X(FLOAT, 412) \
    X(INT, 413) \
    X(SMALLINT, 414) \
    X(VARCHAR, 416) \
    X(AND, 417) \
    X(OR, 418) \
    X(MIN, 419) \
    X(MAX, 420) \
    X(LIKE, 421) \
    X(IN, 422) \
    X(PLUS, 423) \
    X(MINUS, 424) \
    X(STAR, 425) \
    X(SLASH, 426) \
    X(EQ, 427) \
    X(NE, 428) \
    X(GT, 429) \
    X(GE, 430) \
    X(LT, 431) \
    X(LE, 432) \
    X(DOT, 433) \
    X(COLON, 434) \
    X(SEMI, 435) \
    X(ENDTEXT, 436) \
    X(PARAM, 437) \
    X(PERCENT, 438) \
    X(STRING_LIT, 439) \
    X(QUOTED_ID, 440) \
    X(IDENT, 441) \
    X(DEC_NUM, 442) \
    X(INT_NUM, 443) \
    X(FLOAT_NUM, 444) \
    X(DATE_LIT, 446) \
    X(HEX_LIT, 447) \
    X(TS_LIT, 448) \
    X(BAD_CHAR, 449) \
    X(FILLFACTOR, 452) \
    X(TIME, 453) \
    X(TIME_LIT, 454) \
    X(DATAFILE, 455) \
    X(ESCAPE, 456) \
    X(AUTOEXTEND, 457) \
    X(JOURNAL, 458) \
    X(NO, 459) \
    X(WAIT, 460) \
    X(FUNCTION, 461) \
    X(RETURNS, 462) \
    X(BUILTIN, 463) \
    X(SERIAL, 464) \
    X(COLUMN, 466) \
    X(LOAD, 467) \
    X(UNLOAD, 468) \
    X(SAMPLE, 469) \
    X(INPUT, 470) \
    X(PLAN, 471) \
    X(DOMAIN, 472) \
    X(DEFAULT, 473) \
    X(CHECK, 474) \
    X(VALUE, 475) \
    X(COMMAND, 476) \
    X(BROWSE, 477) \
    X(NOCACHE, 478) \
    X(CATALOG, 479) \
    X(TIMESTAMP, 480) \
    X(OUTER, 481) \
    X(MOVE, 482) \
    X(REPAIR, 483) \
    X(IGNORE, 484) \
    X(KILL, 485) \
    X(CONNECTION, 486) \
    X(OBJECT, 487) \
    X(INCREMENTAL, 488) \
    X(ABORT, 489) \
    X(STRING, 490) \
    X(MATCH, 491) \
    X(READ, 492) \
    X(ONLY, 493) \
    X(CASE, 494)

enum LxTokenNumber : std::int32_t {
#define LX_TOKEN_ENUM(name, number) TK_##name = number,
    LX_TOKEN_LIST(LX_TOKEN_ENUM)
#undef LX_TOKEN_ENUM
    // "!" reads as NOT.
    TK_EXCLAIM = TK_NOT,
};

// Node kinds that grammar actions choose and no token carries.
enum LxNodeKind : std::int32_t {
    PN_ITEM = 451,        // a generic item or pair: select head, table reference, ...
    PN_FUNCTION = 465,    // a function call or a grouping function item
};

// What the reader answers when the scanner reported an error: a token that
// no grammar state accepts, so the syntax-error path reports the scanner's
// error.
constexpr std::int32_t LX_SCAN_ERROR_TOKEN = 1;

// Token classes: the leaf node built for a token (stored as the node's class).
enum LxTokenClass : std::int32_t {
    LXT_PUNCT = 1,        // no node
    LXT_UNARY = 2,        // one empty child slot ("?", "!")
    LXT_BINARY = 3,       // two empty child slots
    LXT_NAME = 8,         // length; text of at most 127 characters
    LXT_STRING = 9,       // length; all bytes of the literal
    LXT_DATE = 11,        // 32-bit day number
    LXT_DECIMAL = 12,     // length; 16-bit scale; sign and digits
    LXT_HEX = 13,         // length; the bytes
    LXT_INTEGER = 14,     // 32-bit value
    LXT_FLOAT = 15,       // 64-bit double
    LXT_TIME = 17,        // 32-bit time of day
    LXT_TIMESTAMP = 18,   // length; the scanner's timestamp bytes
};

// One row of LxTokenMap: the grammar token and token class of a scanner kind.
struct LxTokenMapRow {
    std::int32_t token;
    std::int32_t tokenClass;
};

constexpr int LX_TOKEN_MAP_ROWS = 31;

// Grammar token and class by scanner kind (0-30).
extern const LxTokenMapRow LxTokenMap[LX_TOKEN_MAP_ROWS];
