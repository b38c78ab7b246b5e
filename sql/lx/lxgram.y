/* The SQL grammar: every statement the engine accepts and the parse nodes
   its actions build. Token numbers are the engine's own (see lxtokens.h) and
   are declared here one by one so that the generated tables use them. */

%code requires {
#include "sql/lx/lxnode.h"
struct SCMD;

/* A list under construction: its first and its last element, so that a
   long list grows in constant time per element. */
struct LxList {
    pn_t* head;
    pn_t* tail;
};
}

%code {
#include "sql/lx/lxparse.h"
#include "sql/lx/lxsess.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

static int lxyylex(LXYYSTYPE* value, SCMD* stmt);
static int lxGrammarError(SCMD* stmt, const char* message);

/* On a syntax error the handler may answer with a replacement lookahead (a
   keyword retried as an identifier): parsing then goes on in the same state
   with that token, from the generated parser's own lookahead step (its
   yybackup label and yychar lookahead, which the skeleton has always had). */
#define lxyyerror(S, MESSAGE)                            \
    do {                                                 \
        int lxRetry_ = lxGrammarError((S), (MESSAGE));   \
        if (lxRetry_ != 0) {                             \
            yychar = lxRetry_;                           \
            goto yybackup;                               \
        }                                                \
    } while (0)

/* The stacks start with 700 entries in the parser's frame and grow into the
   statement's command memory, so that nothing needs freeing when an action
   raises an error. A statement nested deeper than LX_STACK_MAX ends as a
   stack overflow. */
static void* lxStackAlloc(SCMD* stmt, std::size_t size);
#define YYINITDEPTH 700
#define YYMAXDEPTH LX_STACK_MAX
#define YYSTACK_ALLOC(SIZE) lxStackAlloc(stmt, (SIZE))
#define YYSTACK_ALLOC_MAXIMUM (static_cast<std::size_t>(LX_STACK_MAX) * 64)

#define PS (lxState(stmt))

/* An action found a semantic error: record it and stop. */
#define LX_FAIL(CODE)                 \
    do {                              \
        lxActionError(stmt, (CODE));  \
        YYABORT;                      \
    } while (0)

static LxList lxListOf(pn_t* item);
static LxList lxListAdd(LxList list, pn_t* item);
static pn_t* lxTableRef(SCMD* stmt, pn_t* qualifiedName, pn_t* correlation);
static pn_t* lxSelectBody(SCMD* stmt, pn_t* from, pn_t* where, pn_t* group, pn_t* having);
static pn_t* lxWithFor(pn_t* query, pn_t* forValue);
static bool lxNullOrDefault(const pn_t* item);
static bool lxColumnPrivilegesOnly(const pn_t* privileges);
}

%define api.pure full
%define api.prefix {lxyy}
%define api.token.prefix {LXG_}
/* Default reductions only in states that have nothing else to do: a keyword
   that a state cannot take is met in that very state, where the retry as a
   name still fits (FROM t DATA), and the reductions that keep source text
   run before the next token is read. */
%define lr.default-reduction consistent
%parse-param {SCMD* stmt}
%lex-param {SCMD* stmt}
%expect 0

%union {
    pn_t* node;
    LxList list;
    std::uint8_t flag;
}

%token <node> LPAREN 40
%token <node> RPAREN 41
%token <node> COMMA 44
%token <node> ALL 257
%token <node> SELECT 258
%token <node> DELETE 259
%token <node> INDEX 260
%token <node> ALTER 261
%token <node> INSERT 262
%token <node> UPDATE 263
%token <node> REFERENCE 264
%token <node> DBA 265
%token <node> CONNECT 266
%token <node> RESOURCE 267
%token <node> ADD 268
%token <node> ANY 269
%token <node> BACKUP 270
%token <node> AS 271
%token <node> ASC 272
%token <node> AT 273
%token <node> AVG 274
%token <node> BEGIN 275
%token <node> COMMIT 276
%token <node> DISCONNECT 277
%token <node> START 278
%token <node> TERMINATE 279
%token <node> ROLLBACK 280
%token <node> BETWEEN 281
%token <node> BULK 283
%token <node> BY 284
%token <node> FILE 285
%token <node> TABLESPACE 286
%token <node> OID 287
%token <node> CLOSE 289
%token <node> CLUSTERING 290
%token <node> COLD 291
%token <node> COMMENT 292
%token <node> CHECKPOINT 293
%token <node> CONTINUE 294
%token <node> COUNT 295
%token <node> CREATE 296
%token <node> CURRENT 297
%token <node> CURSOR 298
%token <node> DATABASE 299
%token <node> DEBUG 300
%token <node> DECLARE 301
%token <node> DESCRIPTOR 302
%token <node> DESC 303
%token <node> DESCRIBE 304
%token <node> DISTINCT 305
%token <node> DROP 306
%token <node> DUAL 307
%token <node> DATA 308
%token <node> END 309
%token <node> EXCLUSIVE 310
%token <node> EXECUTE 311
%token <node> EXISTS 312
%token <node> PASSWORD 313
%token <node> FETCH 314
%token <node> FOR 315
%token <node> FROM 316
%token <node> FOUND 317
%token <node> GO 318
%token <node> GOTO 319
%token <node> GRANT 320
%token <node> GROUP 321
%token <node> HAVING 322
%token <node> LONG 323
%token <node> VARBINARY 324
%token <node> IMMEDIATE 325
%token <node> INCLUDE 326
%token <node> INHERIT 327
%token <node> INTO 328
%token <node> IS 329
%token <node> IDENTIFIED 330
%token <node> KEY 331
%token <node> PRIMARY 332
%token <node> FOREIGN 333
%token <node> REFERENCES 334
%token <node> RESTRICT 335
%token <node> CASCADE 336
%token <node> LOCK 337
%token <node> MIXED 339
%token <node> MODE 340
%token <node> BLOB 343
%token <node> NAME 344
%token <node> NOT 346
%token <node> NOW 347
%token <node> NULL 348
%token <node> OF 349
%token <node> OFF 350
%token <node> ON 351
%token <node> OPEN 352
%token <node> ORDER 353
%token <node> OPTION 355
%token <node> PAGES 356
%token <node> PAGE 357
%token <node> PRESERVE 358
%token <node> PREPARE 359
%token <node> PRIVILEGES 361
%token <node> PROGRAM 362
%token <node> PUBLIC 363
%token <node> RECOVER 365
%token <node> REMOVE 367
%token <node> RESET 368
%token <node> REVOKE 369
%token <node> ROW 370
%token <node> RUN 371
%token <node> SAVEPOINT 372
%token <node> SECTION 374
%token <node> SERVER 375
%token <node> SET 376
%token <node> SHARE 377
%token <node> SQLCA 378
%token <node> SQLDA 379
%token <node> SQLERROR 380
%token <node> SQLWARNING 381
%token <node> STATISTICS 382
%token <node> STOP 383
%token <node> SUM 384
%token <node> SYNONYM 385
%token <node> TABLE 386
%token <node> TRANSFER 387
%token <node> TO 388
%token <node> TYPE 390
%token <node> UNION 391
%token <node> UNIQUE 392
%token <node> USER 393
%token <node> USING 394
%token <node> VALUES 395
%token <node> VIEW 396
%token <node> WARM 397
%token <node> WHENEVER 398
%token <node> WHERE 399
%token <node> WITH 400
%token <node> WORK 401
%token <node> COLUMNS 402
%token <node> TEMP 403
%token <node> DOUBLE 406
%token <node> BINARY 407
%token <node> CHAR 408
%token <node> DEC 409
%token <node> DATE 410
%token <node> MONEY 411
%token <node> FLOAT 412
%token <node> INT 413
%token <node> SMALLINT 414
%token <node> VARCHAR 416
%token <node> AND 417
%token <node> OR 418
%token <node> MIN 419
%token <node> MAX 420
%token <node> LIKE 421
%token <node> IN 422
%token <node> PLUS 423
%token <node> MINUS 424
%token <node> STAR 425
%token <node> SLASH 426
%token <node> EQ 427
%token <node> NE 428
%token <node> GT 429
%token <node> GE 430
%token <node> LT 431
%token <node> LE 432
%token <node> DOT 433
%token <node> COLON 434
%token <node> SEMI 435
%token <node> ENDTEXT 436
%token <node> PARAM 437
%token <node> PERCENT 438
%token <node> STRING_LIT 439
%token <node> QUOTED_ID 440
%token <node> IDENT 441
%token <node> DEC_NUM 442
%token <node> INT_NUM 443
%token <node> FLOAT_NUM 444
%token <node> DATE_LIT 446
%token <node> HEX_LIT 447
%token <node> TS_LIT 448
%token <node> BAD_CHAR 449
%token <node> FILLFACTOR 452
%token <node> TIME 453
%token <node> TIME_LIT 454
%token <node> DATAFILE 455
%token <node> ESCAPE 456
%token <node> AUTOEXTEND 457
%token <node> JOURNAL 458
%token <node> NO 459
%token <node> WAIT 460
%token <node> FUNCTION 461
%token <node> RETURNS 462
%token <node> BUILTIN 463
%token <node> SERIAL 464
%token <node> COLUMN 466
%token <node> LOAD 467
%token <node> UNLOAD 468
%token <node> SAMPLE 469
%token <node> INPUT 470
%token <node> PLAN 471
%token <node> DOMAIN 472
%token <node> DEFAULT 473
%token <node> CHECK 474
%token <node> VALUE 475
%token <node> COMMAND 476
%token <node> BROWSE 477
%token <node> NOCACHE 478
%token <node> CATALOG 479
%token <node> TIMESTAMP 480
%token <node> OUTER 481
%token <node> MOVE 482
%token <node> REPAIR 483
%token <node> IGNORE 484
%token <node> KILL 485
%token <node> CONNECTION 486
%token <node> OBJECT 487
%token <node> INCREMENTAL 488
%token <node> ABORT 489
%token <node> STRING 490
%token <node> MATCH 491
%token <node> READ 492
%token <node> ONLY 493
%token <node> CASE 494

%type <node> statement query_statement for_clause query_block_paren query_block select_head
%type <node> opt_select_quantifier select_item select_body opt_where opt_group opt_having
%type <node> into_clause table_ref qualified_name name group_item order_item opt_direction
%type <node> small_integer condition and_condition not_condition predicate comp_op subquery
%type <node> in_item value_item match_pattern like_pattern expr term factor primary
%type <node> aggregate aggregate_function opt_aggregate_quantifier dml_condition function_call
%type <node> argument column_ref column_name literal number signed_integer union_operator
%type <node> insert_statement insert_value update_statement set_item opt_dml_where cursor_ref
%type <node> delete_statement statistics_statement stat_table stat_part opt_sample
%type <node> grant_body revoke_body grantees connect_item password_value privileges_on
%type <node> privilege other_statement check_object lock_mode opt_wait file_name
%type <node> create_object opt_temp opt_unique opt_clustering opt_builtin opt_in_tablespace
%type <node> opt_table_check table_options opt_lock_mode page_table_row opt_fillfactor
%type <node> opt_nocache column_definition opt_null opt_default default_clause opt_check
%type <node> check_clause key_item param_type data_type opt_as datafile_spec drop_object
%type <node> alter_statement alter_table_action on_off tablespace_object aggregate_condition
%type <flag> aggregate_condition_start
%type <list> query_expression select_list from_list table_refs group_list order_list
%type <list> in_list in_elements value_list value_elements arg_list opt_args name_list
%type <list> insert_values set_list opt_stat_tables stat_tables stat_parts connect_list
%type <list> privilege_list column_definitions key_items opt_param_types param_types
%type <list> datafile_specs

%%

start
    : statement ENDTEXT
        {
            PS->root = $1;
            PS->reductionValue = $1;
            PS->subqueryFlag = 0;
            YYACCEPT;
        }
    ;

/* ---------------------------------------------------------------- statements */

statement
    : query_statement                       { $$ = $1; }
    | query_statement for_clause            { $$ = lxWithFor($1, $2); }
    | query_statement FOR BROWSE            { $$ = lxNode(stmt, 1, TK_BROWSE, lxWithFor($1, nullptr)); }
    | query_statement FOR BROWSE for_clause { $$ = lxNode(stmt, 1, TK_BROWSE, lxWithFor($1, $4)); }
    | insert_statement
    | update_statement
    | delete_statement
    | statistics_statement
    | alter_statement
    | CREATE create_object                  { $$ = lxNode(stmt, 1, TK_CREATE, $2); }
    | DROP drop_object                      { $$ = lxNode(stmt, 1, TK_DROP, $2); }
    | GRANT grant_body                      { $$ = lxNode(stmt, 1, TK_GRANT, $2); }
    | REVOKE revoke_body                    { $$ = lxNode(stmt, 1, TK_REVOKE, $2); }
    | other_statement
    ;

for_clause
    : FOR UPDATE OF name_list               { $$ = $4.head; }
    | FOR UPDATE                            { $$ = $2; }
    | FOR READ ONLY                         { $$ = nullptr; }
    ;

/* ------------------------------------------------------------------- queries */

query_statement
    : query_expression
        { $$ = lxNode(stmt, 4, TK_SELECT, $1.head, nullptr, nullptr, nullptr); }
    | query_expression ORDER BY order_list
        { $$ = lxNode(stmt, 4, TK_SELECT, $1.head, $4.head, nullptr, nullptr); }
    | query_expression into_clause
        { $$ = lxNode(stmt, 4, TK_SELECT, $1.head, nullptr, nullptr, $2); }
    | select_head into_clause select_body
        {
            pn_t* block = lxNode(stmt, 2, TK_SELECT, $1, $3);
            $$ = lxNode(stmt, 4, TK_SELECT, block, nullptr, nullptr, $2);
        }
    | select_head into_clause select_body union_operator query_expression
        {
            pn_t* block = lxNode(stmt, 2, TK_SELECT, $1, $3);
            pn_t* first = $5.head;
            pn_t* rest = first->next;
            first->next = nullptr;
            pn_t* wrapped = lxNode(stmt, 1, $4 != nullptr ? TK_ALL : TK_DISTINCT, first);
            wrapped->next = rest;
            block->next = wrapped;
            $$ = lxNode(stmt, 4, TK_SELECT, block, nullptr, nullptr, $2);
        }
    ;

union_operator
    : UNION                                 { $$ = nullptr; }
    | UNION ALL                             { $$ = $2; }
    ;

query_expression
    : query_block_paren                     { $$ = lxListOf($1); }
    | query_expression union_operator query_block_paren
        { $$ = lxListAdd($1, lxNode(stmt, 1, $2 != nullptr ? TK_ALL : TK_DISTINCT, $3)); }
    ;

query_block_paren
    : query_block
    | LPAREN query_block_paren RPAREN       { $$ = $2; }
    ;

query_block
    : select_head select_body               { $$ = lxNode(stmt, 2, TK_SELECT, $1, $2); }
    ;

/* The head's kind tells whether its own select list calls an aggregate, so
   the flag starts afresh with every head (an aggregate in an earlier block's
   HAVING says nothing about a later block of a UNION). */
select_head
    : SELECT { PS->aggregateFlag = 0; } opt_select_quantifier select_list
        {
            $$ = lxNode(stmt, 2, PS->aggregateFlag != 0 ? std::int32_t{TK_GROUP} : std::int32_t{PN_ITEM}, $4.head, $3);
            PS->aggregateFlag = 0;
            PS->subqueryFlag = 0;
        }
    ;

/* ALL and DISTINCT start the first item's text after themselves. */
opt_select_quantifier
    : %empty                                { $$ = nullptr; }
    | ALL                                   { PS->captureStart = -1; $$ = nullptr; }
    | DISTINCT                              { PS->captureStart = -1; $$ = $1; }
    ;

select_list
    : select_item                           { $$ = lxListOf($1); }
    | select_list COMMA select_item         { $$ = lxListAdd($1, $3); }
    ;

select_item
    : expr AS name                          { PS->captureStart = 0; $$ = lxNode(stmt, 2, TK_AS, $1, $3); }
    | expr AS STRING_LIT                    { PS->captureStart = 0; $$ = lxNode(stmt, 2, TK_AS, $1, $3); }
    | expr                                  { $$ = lxNode(stmt, 2, TK_AS, $1, lxSelectHeading(stmt)); }
    | STAR                                  { PS->captureStart = 0; $$ = $1; }
    | name DOT STAR                         { PS->captureStart = 0; $$ = lxNode(stmt, 3, TK_NAME, $3, $1, nullptr); }
    | name DOT name DOT STAR                { PS->captureStart = 0; $$ = lxNode(stmt, 3, TK_NAME, $5, $3, $1); }
    ;

select_body
    : FROM from_list opt_where opt_group opt_having
        { $$ = lxSelectBody(stmt, $2.head, $3, $4, $5); }
    ;

opt_where
    : %empty                                { $$ = nullptr; }
    | WHERE condition                       { $$ = $2; }
    ;

opt_group
    : %empty                                { $$ = nullptr; }
    | GROUP BY group_list                   { $$ = $3.head; }
    ;

opt_having
    : %empty                                { $$ = nullptr; }
    | HAVING condition                      { $$ = $2; }
    ;

into_clause
    : INTO qualified_name                   { $$ = lxNode(stmt, 2, TK_INTO, $2, nullptr); }
    | INTO qualified_name LPAREN name_list RPAREN
        { $$ = lxNode(stmt, 2, TK_INTO, $2, $4.head); }
    ;

/* The first table after OUTER is the first outer table. */
from_list
    : table_refs
    | table_refs COMMA OUTER table_ref
        { $4->kind = TK_OUTER; $$ = lxListAdd($1, $4); }
    | table_refs COMMA OUTER LPAREN table_refs RPAREN
        { $5.head->kind = TK_OUTER; $$ = lxListAdd($1, $5.head); $$.tail = $5.tail; }
    ;

table_refs
    : table_ref                             { $$ = lxListOf($1); }
    | table_refs COMMA table_ref            { $$ = lxListAdd($1, $3); }
    ;

table_ref
    : qualified_name                        { $$ = lxTableRef(stmt, $1, nullptr); }
    | qualified_name name                   { $$ = lxTableRef(stmt, $1, $2); }
    ;

qualified_name
    : name                                  { $$ = lxNode(stmt, 2, PN_ITEM, $1, nullptr); }
    | name DOT name                         { $$ = lxNode(stmt, 2, PN_ITEM, $3, $1); }
    ;

name
    : IDENT
    | QUOTED_ID
    ;

name_list
    : name                                  { $$ = lxListOf($1); }
    | name_list COMMA name                  { $$ = lxListAdd($1, $3); }
    ;

group_list
    : group_item                            { $$ = lxListOf($1); }
    | group_list COMMA group_item           { $$ = lxListAdd($1, $3); }
    ;

group_item
    : column_ref
    | function_call
    ;

order_list
    : order_item                            { $$ = lxListOf($1); }
    | order_list COMMA order_item           { $$ = lxListAdd($1, $3); }
    ;

order_item
    : column_ref opt_direction              { $$ = lxNode(stmt, 2, PN_ITEM, $1, $2); }
    | small_integer opt_direction           { $$ = lxNode(stmt, 2, PN_ITEM, $1, $2); }
    ;

opt_direction
    : %empty                                { $$ = nullptr; }
    | ASC
    | DESC
    ;

small_integer
    : INT_NUM
        {
            if (pnInt($1) > 32767) {
                lxActionError(stmt, ERR_INT_TOO_LARGE);
                svFormatErrorText2(stmt, ": %d", 32767);
                YYABORT;
            }
            $$ = $1;
        }
    ;

/* ---------------------------------------------------------------- conditions */

condition
    : and_condition
    | condition OR and_condition            { $$ = lxNode(stmt, 2, TK_OR, $1, $3); }
    ;

and_condition
    : not_condition
    | and_condition AND not_condition       { $$ = lxNode(stmt, 2, TK_AND, $1, $3); }
    ;

not_condition
    : predicate
    | NOT predicate                         { $$ = lxNotWrap($1, $2); }
    ;

predicate
    : LPAREN condition RPAREN               { $$ = $2; }
    | expr comp_op expr                     { $$ = lxOperator($2, $1, $3); }
    | expr comp_op LPAREN subquery RPAREN
        { $$ = lxOperator($2, $1, $4); PS->subqueryFlag = 1; }
    | expr comp_op ALL LPAREN value_list RPAREN
        { $$ = lxChainCompare(stmt, TK_AND, $2->kind, $1, $5.head); }
    | expr comp_op ANY LPAREN value_list RPAREN
        {
            if ($2->kind == TK_EQ)
                $$ = lxNode(stmt, 2, TK_IN, $1, $5.head);
            else
                $$ = lxChainCompare(stmt, TK_OR, $2->kind, $1, $5.head);
        }
    | expr comp_op ALL LPAREN subquery RPAREN
        { $$ = lxOperator($2, $1, lxNode(stmt, 1, TK_ALL, $5)); PS->subqueryFlag = 1; }
    | expr comp_op ANY LPAREN subquery RPAREN
        { $$ = lxOperator($2, $1, lxNode(stmt, 1, TK_ANY, $5)); PS->subqueryFlag = 1; }
    | expr IN LPAREN in_list RPAREN         { $$ = lxNode(stmt, 2, TK_IN, $1, $4.head); }
    | expr NOT IN LPAREN in_list RPAREN     { $$ = lxChainCompare(stmt, TK_AND, TK_NE, $1, $5.head); }
    | expr IN LPAREN subquery RPAREN
        { $$ = lxNode(stmt, 2, TK_EQ, $1, lxNode(stmt, 1, TK_ANY, $4)); PS->subqueryFlag = 1; }
    | expr NOT IN LPAREN subquery RPAREN
        {
            $$ = lxNotWrap($2, lxNode(stmt, 2, TK_EQ, $1, lxNode(stmt, 1, TK_ANY, $5)));
            PS->subqueryFlag = 1;
        }
    | expr BETWEEN expr AND expr
        { $$ = lxNode(stmt, 2, TK_IN, $1, lxNode(stmt, 2, TK_TO, $3, $5)); }
    | expr NOT BETWEEN expr AND expr
        { $$ = lxNotWrap($2, lxNode(stmt, 2, TK_IN, $1, lxNode(stmt, 2, TK_TO, $4, $6))); }
    | expr IS NULL                          { $$ = lxNode(stmt, 2, TK_NULL, $1, nullptr); }
    | expr IS NOT NULL                      { $$ = lxNode(stmt, 2, TK_NULL, $1, $3); }
    | EXISTS LPAREN subquery RPAREN         { $$ = lxNode(stmt, 1, TK_EXISTS, $3); PS->subqueryFlag = 1; }
    | expr MATCH match_pattern              { $$ = lxNode(stmt, 2, TK_MATCH, $1, $3); }
    | expr CASE MATCH match_pattern         { $$ = lxNode(stmt, 2, TK_CASE, $1, $4); }
    | expr NOT MATCH match_pattern          { $$ = lxNotWrap($2, lxNode(stmt, 2, TK_MATCH, $1, $4)); }
    | expr NOT CASE MATCH match_pattern     { $$ = lxNotWrap($2, lxNode(stmt, 2, TK_CASE, $1, $5)); }
    | expr LIKE like_pattern                { $$ = lxNode(stmt, 2, TK_LIKE, $1, $3); }
    | expr NOT LIKE like_pattern            { $$ = lxNotWrap($2, lxNode(stmt, 2, TK_LIKE, $1, $4)); }
    | expr LIKE like_pattern ESCAPE like_pattern
        { $$ = lxNode(stmt, 2, TK_ESCAPE, lxNode(stmt, 2, TK_LIKE, $1, $3), $5); }
    | expr NOT LIKE like_pattern ESCAPE like_pattern
        { $$ = lxNotWrap($2, lxNode(stmt, 2, TK_ESCAPE, lxNode(stmt, 2, TK_LIKE, $1, $4), $6)); }
    ;

comp_op
    : EQ
    | NE
    | GT
    | GE
    | LT
    | LE
    ;

/* Before a subquery the aggregate flag starts afresh. */
subquery
    : subquery_start query_block            { $$ = $2; }
    ;

subquery_start
    : %empty                                { PS->aggregateFlag = 0; }
    ;

/* List items are checked once the token after them is seen, so that an item
   that is no item at all (NULL TO 5) is a syntax error first. */
in_list
    : in_elements in_item
        {
            if (lxNullOrDefault($2)) LX_FAIL(ERR_INV_NULL_DEFAULT);
            $$ = lxListAdd($1, $2);
        }
    ;

in_elements
    : %empty                                { $$ = LxList{nullptr, nullptr}; }
    | in_elements in_item COMMA
        {
            if (lxNullOrDefault($2)) LX_FAIL(ERR_INV_NULL_DEFAULT);
            $$ = lxListAdd($1, $2);
        }
    ;

in_item
    : value_item
    | literal TO literal                    { $$ = lxNode(stmt, 2, TK_TO, $1, $3); }
    ;

value_list
    : value_elements value_item
        {
            if (lxNullOrDefault($2)) LX_FAIL(ERR_INV_NULL_DEFAULT);
            $$ = lxListAdd($1, $2);
        }
    ;

value_elements
    : %empty                                { $$ = LxList{nullptr, nullptr}; }
    | value_elements value_item COMMA
        {
            if (lxNullOrDefault($2)) LX_FAIL(ERR_INV_NULL_DEFAULT);
            $$ = lxListAdd($1, $2);
        }
    ;

value_item
    : literal
    | NULL
    | DEFAULT
    ;

match_pattern
    : STRING_LIT
    | PARAM
    | HEX_LIT
    ;

like_pattern
    : STRING_LIT
    | PARAM
    ;

/* Conditions of UPDATE and DELETE and of an aggregate may not hold subqueries. */
dml_condition
    : condition
        {
            if (PS->subqueryFlag != 0) {
                PS->subqueryFlag = 0;
                LX_FAIL(ERR_NOT_ALLOW_SUBQ);
            }
            $$ = $1;
        }
    ;

/* --------------------------------------------------------------- expressions */

expr
    : term
    | expr PLUS term                        { $$ = lxOperator($2, $1, $3); }
    | expr MINUS term                       { $$ = lxOperator($2, $1, $3); }
    ;

term
    : factor
    | term STAR factor                      { $$ = lxOperator($2, $1, $3); }
    | term SLASH factor                     { $$ = lxOperator($2, $1, $3); }
    ;

factor
    : primary
    | PLUS primary                          { $$ = lxOperator($1, $2, nullptr); }
    | MINUS primary                         { $$ = lxOperator($1, $2, nullptr); }
    | literal
    ;

primary
    : column_ref
    | LPAREN expr RPAREN                    { $$ = $2; }
    | aggregate
    | function_call
    ;

aggregate
    : aggregate_function LPAREN opt_aggregate_quantifier expr RPAREN
        { PS->aggregateFlag = 1; $$ = lxNode(stmt, 4, PN_ITEM, $1, $3, $4, nullptr); }
    | aggregate_function LPAREN opt_aggregate_quantifier expr COMMA aggregate_condition RPAREN
        { PS->aggregateFlag = 1; $$ = lxNode(stmt, 4, PN_ITEM, $1, $3, $4, $6); }
    | COUNT LPAREN opt_aggregate_quantifier expr RPAREN
        { PS->aggregateFlag = 1; $$ = lxNode(stmt, 4, PN_ITEM, $1, $3, $4, nullptr); }
    | COUNT LPAREN opt_aggregate_quantifier expr COMMA aggregate_condition RPAREN
        { PS->aggregateFlag = 1; $$ = lxNode(stmt, 4, PN_ITEM, $1, $3, $4, $6); }
    | COUNT LPAREN STAR RPAREN
        { PS->aggregateFlag = 1; $$ = lxNode(stmt, 4, PN_ITEM, $1, $3, nullptr, nullptr); }
    | COUNT LPAREN STAR COMMA aggregate_condition RPAREN
        { PS->aggregateFlag = 1; $$ = lxNode(stmt, 4, PN_ITEM, $1, $3, nullptr, $5); }
    ;

/* An aggregate's condition is judged by its own subqueries only: a subquery
   predicate met earlier in the statement is remembered, not held against it. */
aggregate_condition
    : aggregate_condition_start dml_condition  { PS->subqueryFlag |= $1; $$ = $2; }
    ;

aggregate_condition_start
    : %empty                                { $$ = PS->subqueryFlag; PS->subqueryFlag = 0; }
    ;

aggregate_function
    : AVG
    | MAX
    | MIN
    | SUM
    ;

opt_aggregate_quantifier
    : %empty                                { $$ = nullptr; }
    | ALL                                   { $$ = nullptr; }
    | DISTINCT
    ;

function_call
    : name LPAREN opt_args RPAREN           { $$ = lxNode(stmt, 2, PN_FUNCTION, $1, $3.head); }
    ;

opt_args
    : %empty                                { $$ = LxList{nullptr, nullptr}; }
    | arg_list
    ;

arg_list
    : argument                              { $$ = lxListOf($1); }
    | arg_list COMMA argument               { $$ = lxListAdd($1, $3); }
    ;

argument
    : condition
    | expr
    ;

column_ref
    : OID
    | name                                  { $$ = lxNode(stmt, 3, TK_NAME, $1, nullptr, nullptr); }
    | name DOT column_name                  { $$ = lxNode(stmt, 3, TK_NAME, $3, $1, nullptr); }
    | name DOT name DOT column_name         { $$ = lxNode(stmt, 3, TK_NAME, $5, $3, $1); }
    | AVG                                   { $$ = lxNode(stmt, 3, TK_NAME, $1, nullptr, nullptr); }
    | MAX                                   { $$ = lxNode(stmt, 3, TK_NAME, $1, nullptr, nullptr); }
    | MIN                                   { $$ = lxNode(stmt, 3, TK_NAME, $1, nullptr, nullptr); }
    | SUM                                   { $$ = lxNode(stmt, 3, TK_NAME, $1, nullptr, nullptr); }
    ;

column_name
    : name
    | OID
    ;

/* A "+" in front of a number is the number's own sign as the reader
   delivers it, or one written out: either way it changes nothing. */
literal
    : number
    | PLUS number                           { $$ = $2; }
    | MINUS number                          { $$ = lxNegate($2); }
    | HEX_LIT
    | DATE_LIT
    | TIME_LIT
    | TS_LIT
    | STRING_LIT
    | PARAM
    ;

number
    : INT_NUM
    | FLOAT_NUM
    | DEC_NUM
    ;

signed_integer
    : INT_NUM
    | PLUS INT_NUM                          { $$ = $2; }
    | MINUS INT_NUM                         { $$ = lxNegate($2); }
    ;

/* ---------------------------------------------------------------------- DML */

insert_statement
    : INSERT INTO qualified_name query_expression
        { $$ = lxNode(stmt, 2, TK_INSERT, lxNode(stmt, 2, PN_ITEM, $3, nullptr), $4.head); }
    | INSERT INTO qualified_name LPAREN name_list RPAREN query_expression
        { $$ = lxNode(stmt, 2, TK_INSERT, lxNode(stmt, 2, PN_ITEM, $3, $5.head), $7.head); }
    | INSERT INTO qualified_name VALUES LPAREN insert_values RPAREN
        {
            $$ = lxNode(stmt, 2, TK_INSERT, lxNode(stmt, 2, PN_ITEM, $3, nullptr),
                        lxNode(stmt, 1, TK_VALUES, $6.head));
        }
    | INSERT INTO qualified_name LPAREN name_list RPAREN VALUES LPAREN insert_values RPAREN
        {
            $$ = lxNode(stmt, 2, TK_INSERT, lxNode(stmt, 2, PN_ITEM, $3, $5.head),
                        lxNode(stmt, 1, TK_VALUES, $9.head));
        }
    ;

insert_values
    : insert_value                          { $$ = lxListOf($1); }
    | insert_values COMMA insert_value      { $$ = lxListAdd($1, $3); }
    ;

/* Nothing between two separators stands for the column's default. */
insert_value
    : %empty                                { $$ = lxNode(stmt, 1, TK_DEFAULT, nullptr); }
    | value_item
    | name LPAREN RPAREN                    { $$ = lxNode(stmt, 1, TK_FUNCTION, $1); }
    ;

update_statement
    : UPDATE qualified_name SET set_list opt_dml_where
        {
            if (PS->aggregateFlag != 0) LX_FAIL(ERR_UPD_SET_TO_AGG_FUNC);
            $$ = lxNode(stmt, 4, TK_UPDATE, $2, nullptr, $4.head, $5);
        }
    ;

set_list
    : set_item                              { $$ = lxListOf($1); }
    | set_list COMMA set_item               { $$ = lxListAdd($1, $3); }
    ;

set_item
    : column_name EQ expr                   { $$ = lxNode(stmt, 2, PN_ITEM, $1, $3); }
    | column_name EQ NULL                   { $$ = lxNode(stmt, 2, PN_ITEM, $1, $3); }
    | column_name EQ DEFAULT                { $$ = lxNode(stmt, 2, PN_ITEM, $1, $3); }
    ;

opt_dml_where
    : %empty                                { $$ = nullptr; }
    | WHERE dml_condition                   { $$ = $2; }
    | WHERE CURRENT OF cursor_ref           { $$ = $4; }
    ;

cursor_ref
    : name
    | name LPAREN INT_NUM RPAREN            { $$ = lxNode(stmt, 3, PN_ITEM, nullptr, $1, $3); }
    | name DOT name                         { $$ = lxNode(stmt, 3, PN_ITEM, $1, $3, nullptr); }
    | name DOT name LPAREN INT_NUM RPAREN   { $$ = lxNode(stmt, 3, PN_ITEM, $1, $3, $5); }
    ;

delete_statement
    : DELETE FROM qualified_name opt_dml_where
        { $$ = lxNode(stmt, 3, TK_DELETE, $3, nullptr, $4); }
    ;

/* --------------------------------------------------------------- statistics */

statistics_statement
    : UPDATE STATISTICS opt_stat_tables opt_sample
        { $$ = lxNode(stmt, 2, TK_STATISTICS, $3.head, $4); }
    | UNLOAD STATISTICS opt_stat_tables TO qualified_name
        { $$ = lxNode(stmt, 2, TK_UNLOAD, $3.head, $5); }
    | LOAD STATISTICS FROM qualified_name   { $$ = lxNode(stmt, 1, TK_LOAD, $4); }
    ;

opt_stat_tables
    : %empty                                { $$ = LxList{nullptr, nullptr}; }
    | stat_tables
    ;

stat_tables
    : stat_table                            { $$ = lxListOf($1); }
    | stat_tables COMMA stat_table          { $$ = lxListAdd($1, $3); }
    ;

stat_table
    : qualified_name                        { $$ = lxNode(stmt, 2, TK_TABLE, $1, nullptr); }
    | qualified_name LPAREN stat_parts RPAREN
        { $$ = lxNode(stmt, 2, TK_TABLE, $1, $3.head); }
    ;

stat_parts
    : stat_part                             { $$ = lxListOf($1); }
    | stat_parts stat_part                  { $$ = lxListAdd($1, $2); }
    ;

stat_part
    : TABLE
    | COLUMN                                { $$ = lxNode(stmt, 1, TK_COLUMN, nullptr); }
    | COLUMN LPAREN name_list RPAREN        { $$ = lxNode(stmt, 1, TK_COLUMN, $3.head); }
    | INDEX                                 { $$ = lxNode(stmt, 1, TK_INDEX, nullptr); }
    | INDEX LPAREN name_list RPAREN         { $$ = lxNode(stmt, 1, TK_INDEX, $3.head); }
    ;

opt_sample
    : %empty                                { $$ = nullptr; }
    | SAMPLE EQ INT_NUM                     { $$ = $3; }
    ;

/* ------------------------------------------------------- security and groups */

grant_body
    : DBA TO name_list                      { $$ = lxNode(stmt, 1, TK_DBA, $3.head); }
    | RESOURCE TO name_list                 { $$ = lxNode(stmt, 1, TK_RESOURCE, $3.head); }
    | CONNECT TO connect_list               { $$ = lxNode(stmt, 1, TK_CONNECT, $3.head); }
    | privileges_on TO grantees             { $$ = lxNode(stmt, 3, TK_PRIVILEGES, $1, $3, nullptr); }
    ;

revoke_body
    : DBA FROM name_list                    { $$ = lxNode(stmt, 1, TK_DBA, $3.head); }
    | RESOURCE FROM name_list               { $$ = lxNode(stmt, 1, TK_RESOURCE, $3.head); }
    | CONNECT FROM name_list                { $$ = lxNode(stmt, 1, TK_CONNECT, $3.head); }
    | privileges_on FROM grantees           { $$ = lxNode(stmt, 2, TK_PRIVILEGES, $1, $3); }
    ;

grantees
    : PUBLIC
    | name_list                             { $$ = $1.head; }
    ;

connect_list
    : connect_item                          { $$ = lxListOf($1); }
    | connect_list COMMA connect_item       { $$ = lxListAdd($1, $3); }
    ;

connect_item
    : name                                  { $$ = lxNode(stmt, 2, PN_ITEM, $1, nullptr); }
    | name password_value                   { $$ = lxNode(stmt, 2, PN_ITEM, $1, $2); }
    ;

password_value
    : NULL                                  { $$ = nullptr; }
    | name
    | STRING_LIT
    ;

/* Column lists are for UPDATE, INSERT and REFERENCE only. */
privileges_on
    : privilege_list ON qualified_name
        { $$ = lxNode(stmt, 2, TK_ON, lxNode(stmt, 2, TK_COLUMNS, $1.head, nullptr), $3); }
    | privilege_list LPAREN name_list RPAREN
        { if (!lxColumnPrivilegesOnly($1.head)) LX_FAIL(ERR_CANT_SPECIFY_COLUMN_PRI); }
      ON qualified_name
        { $$ = lxNode(stmt, 2, TK_ON, lxNode(stmt, 2, TK_COLUMNS, $1.head, $3.head), $7); }
    | ALL ON qualified_name                 { $$ = lxNode(stmt, 1, TK_ALL, $3); }
    | ALL PRIVILEGES ON qualified_name      { $$ = lxNode(stmt, 1, TK_ALL, $4); }
    ;

privilege_list
    : privilege                             { $$ = lxListOf($1); }
    | privilege_list COMMA privilege        { $$ = lxListAdd($1, $3); }
    ;

privilege
    : UPDATE
    | INSERT
    | REFERENCE
    | SELECT
    | DELETE
    | ALTER
    | INDEX
    ;

/* ------------------------------------------------- control and administration */

other_statement
    : INPUT PLAN FROM qualified_name name   { $$ = lxNode(stmt, 2, TK_PLAN, $4, $5); }
    | ADD name_list TO GROUP name
        { $$ = lxNode(stmt, 2, TK_ADD, $2.head, lxNode(stmt, 1, TK_GROUP, $5)); }
    | REMOVE name_list FROM GROUP name
        { $$ = lxNode(stmt, 2, TK_REMOVE, $2.head, lxNode(stmt, 1, TK_GROUP, $5)); }
    | EXECUTE COMMAND qualified_name
        { $$ = lxNode(stmt, 1, TK_EXECUTE, lxNode(stmt, 1, TK_COMMAND, $3)); }
    | EXECUTE COMMAND qualified_name LPAREN insert_values RPAREN
        { $$ = lxNode(stmt, 1, TK_EXECUTE, lxNode(stmt, 2, TK_COMMAND, $3, $5.head)); }
    | BEGIN WORK                            { $$ = lxNode(stmt, 1, TK_BEGIN, $2); }
    | BEGIN BACKUP                          { $$ = lxNode(stmt, 1, TK_BEGIN, $2); }
    | BEGIN INCREMENTAL BACKUP
        { $$ = lxNode(stmt, 1, TK_BEGIN, lxNode(stmt, 2, TK_INCREMENTAL, $3, nullptr)); }
    | BEGIN INCREMENTAL BACKUP TO CURRENT
        { $$ = lxNode(stmt, 1, TK_BEGIN, lxNode(stmt, 2, TK_INCREMENTAL, $3, $5)); }
    | END BACKUP DATAFILE                   { $$ = lxNode(stmt, 2, TK_END, $2, $3); }
    | END BACKUP JOURNAL                    { $$ = lxNode(stmt, 2, TK_END, $2, $3); }
    | ABORT BACKUP                          { $$ = $1; }
    | COMMIT                                { $$ = lxNode(stmt, 1, TK_COMMIT, nullptr); }
    | COMMIT WORK                           { $$ = lxNode(stmt, 1, TK_COMMIT, $2); }
    | ROLLBACK
        { $$ = lxNode(stmt, 1, TK_ROLLBACK, lxNode(stmt, 1, TK_WORK, nullptr)); }
    | ROLLBACK WORK
        { $$ = lxNode(stmt, 1, TK_ROLLBACK, lxNode(stmt, 1, TK_WORK, nullptr)); }
    | ROLLBACK TO name
        { $$ = lxNode(stmt, 1, TK_ROLLBACK, lxNode(stmt, 1, TK_TO, $3)); }
    | SAVEPOINT name                        { $$ = lxNode(stmt, 1, TK_SAVEPOINT, $2); }
    | CHECKPOINT
    | CHECK check_object                    { $$ = lxNode(stmt, 2, TK_CHECK, $2, nullptr); }
    | CHECK check_object DROP
        { $$ = lxNode(stmt, 2, TK_CHECK, $2, lxNode(stmt, 1, TK_DROP, nullptr)); }
    | CHECK check_object IGNORE
        { $$ = lxNode(stmt, 2, TK_CHECK, $2, lxNode(stmt, 1, TK_IGNORE, nullptr)); }
    | CHECK check_object REPAIR
        { $$ = lxNode(stmt, 2, TK_CHECK, $2, lxNode(stmt, 1, TK_REPAIR, nullptr)); }
    | LOCK TABLE qualified_name IN lock_mode MODE opt_wait
        { $$ = lxNode(stmt, 3, TK_LOCK, $5, $3, $7); }
    | MOVE FILE OBJECT file_name TO file_name
        { $$ = lxNode(stmt, 2, TK_MOVE, $4, $6); }
    | KILL CONNECTION INT_NUM               { $$ = lxNode(stmt, 2, TK_KILL, $2, $3); }
    ;

check_object
    : TABLE qualified_name                  { $$ = lxNode(stmt, 1, TK_TABLE, $2); }
    | INDEX name DOT name                   { $$ = lxNode(stmt, 2, TK_INDEX, $2, $4); }
    | INDEX name DOT name DOT name          { $$ = lxNode(stmt, 3, TK_INDEX, $2, $4, $6); }
    | DATABASE                              { $$ = lxNode(stmt, 1, TK_DATABASE, nullptr); }
    | CATALOG                               { $$ = lxNode(stmt, 1, TK_CATALOG, nullptr); }
    | TABLESPACE name                       { $$ = lxNode(stmt, 1, TK_TABLESPACE, $2); }
    | FILE file_name                        { $$ = lxNode(stmt, 1, TK_FILE, $2); }
    ;

lock_mode
    : SHARE
    | EXCLUSIVE
    ;

opt_wait
    : %empty                                { $$ = nullptr; }
    | WAIT                                  { $$ = nullptr; }
    | NO WAIT                               { $$ = $1; }
    ;

/* A file name may be written as a (qualified) name: data.db. */
file_name
    : STRING_LIT
    | qualified_name                        { $$ = lxFileNameLeaf(stmt, $1); }
    ;

/* -------------------------------------------------------------------- CREATE */

create_object
    : tablespace_object
    | VIEW qualified_name AS query_block_paren
        { $$ = lxNode(stmt, 3, TK_VIEW, $2, nullptr, $4); }
    | VIEW qualified_name LPAREN name_list RPAREN AS query_block_paren
        { $$ = lxNode(stmt, 3, TK_VIEW, $2, $4.head, $7); }
    | opt_temp TABLE qualified_name LPAREN column_definitions RPAREN opt_in_tablespace
      opt_table_check table_options
        { $$ = lxNode(stmt, 6, TK_TABLE, $1, $3, $5.head, $7, $8, $9); }
    | opt_unique opt_clustering INDEX name ON qualified_name LPAREN key_items RPAREN opt_fillfactor
        { $$ = lxNode(stmt, 6, TK_INDEX, $1, $2, $4, $6, $8.head, $10); }
    | GROUP name                            { $$ = lxNode(stmt, 1, TK_GROUP, $2); }
    | opt_builtin FUNCTION IDENT DOT IDENT LPAREN opt_param_types RPAREN RETURNS param_type
        { $$ = lxNode(stmt, 5, TK_FUNCTION, $1, $3, $5, $7.head, $10); }
    | DOMAIN qualified_name opt_as data_type opt_default opt_check
        { $$ = lxNode(stmt, 4, TK_DOMAIN, $2, $4, $5, $6); }
    | COMMAND qualified_name AS statement   { $$ = lxNode(stmt, 3, TK_COMMAND, $2, $3, $4); }
    | SYNONYM qualified_name FOR qualified_name
        { $$ = lxNode(stmt, 2, TK_SYNONYM, $2, $4); }
    ;

tablespace_object
    : TABLESPACE name DATAFILE datafile_specs
        {
            $$ = lxNode(stmt, 3, TK_TABLESPACE, lxNode(stmt, 1, TK_TABLESPACE, $2),
                        lxNode(stmt, 1, TK_DATAFILE, $4.head), nullptr);
        }
    | AUTOEXTEND TABLESPACE name DATAFILE datafile_specs
        {
            $$ = lxNode(stmt, 3, TK_TABLESPACE, lxNode(stmt, 1, TK_TABLESPACE, $3),
                        lxNode(stmt, 1, TK_DATAFILE, $5.head), $1);
        }
    ;

datafile_specs
    : datafile_spec                         { $$ = lxListOf($1); }
    | datafile_specs COMMA datafile_spec    { $$ = lxListAdd($1, $3); }
    ;

datafile_spec
    : file_name                             { $$ = lxNode(stmt, 2, TK_FILE, $1, nullptr); }
    | file_name TYPE EQ BLOB                { $$ = lxNode(stmt, 2, TK_FILE, $1, $4); }
    | file_name TYPE EQ DATA                { $$ = lxNode(stmt, 2, TK_FILE, $1, nullptr); }
    ;

opt_temp
    : %empty                                { $$ = nullptr; }
    | TEMP
    ;

opt_unique
    : %empty                                { $$ = nullptr; }
    | UNIQUE
    ;

opt_clustering
    : %empty                                { $$ = nullptr; }
    | CLUSTERING
    ;

opt_builtin
    : %empty                                { $$ = nullptr; }
    | BUILTIN
    ;

opt_in_tablespace
    : %empty                                { $$ = nullptr; }
    | IN name                               { $$ = $2; }
    ;

opt_table_check
    : %empty                                { $$ = nullptr; }
    | check_clause
    ;

table_options
    : opt_lock_mode opt_fillfactor opt_nocache
        {
            if ($1 == nullptr && $2 == nullptr && $3 == nullptr)
                $$ = nullptr;
            else
                $$ = lxNode(stmt, 3, TK_SET, $1, $2, $3);
        }
    ;

opt_lock_mode
    : %empty                                { $$ = nullptr; }
    | LOCK MODE page_table_row              { $$ = $3; }
    ;

page_table_row
    : PAGE
    | TABLE
    | ROW
    ;

opt_fillfactor
    : %empty                                { $$ = nullptr; }
    | FILLFACTOR INT_NUM                    { $$ = $2; }
    ;

opt_nocache
    : %empty                                { $$ = nullptr; }
    | NOCACHE
    ;

column_definitions
    : column_definition                     { $$ = lxListOf($1); }
    | column_definitions COMMA column_definition { $$ = lxListAdd($1, $3); }
    ;

column_definition
    : name data_type opt_null opt_default opt_check
        { $$ = lxNode(stmt, 5, PN_ITEM, $1, $2, $3, $4, $5); }
    ;

opt_null
    : %empty                                { $$ = nullptr; }
    | NULL
    | NOT NULL                              { $$ = $1; }
    ;

opt_default
    : %empty                                { $$ = nullptr; }
    | default_clause
    ;

/* DEFAULT and CHECK keep their source text from the token after the keyword. */
default_clause
    : DEFAULT capture_start value_item
        { $$ = lxCaptureText(stmt, $3, -1, LXT_STRING, PN_ITEM); }
    | DEFAULT capture_start name LPAREN opt_args RPAREN
        { $$ = lxCaptureText(stmt, lxNode(stmt, 2, PN_FUNCTION, $3, $5.head), -1, LXT_STRING, TK_FUNCTION); }
    ;

opt_check
    : %empty                                { $$ = nullptr; }
    | check_clause
    ;

check_clause
    : CHECK capture_start condition
        { $$ = lxCaptureTextBefore(stmt, $3, -1, LXT_STRING, TK_CHECK); }
    ;

capture_start
    : %empty                                { PS->captureStart = -1; }
    ;

key_items
    : key_item                              { $$ = lxListOf($1); }
    | key_items COMMA key_item              { $$ = lxListAdd($1, $3); }
    ;

key_item
    : name opt_direction                    { $$ = lxNode(stmt, 2, PN_ITEM, $1, $2); }
    ;

opt_param_types
    : %empty                                { $$ = LxList{nullptr, nullptr}; }
    | param_types
    ;

param_types
    : param_type                            { $$ = lxListOf($1); }
    | param_types COMMA param_type          { $$ = lxListAdd($1, $3); }
    ;

param_type
    : STRING
    | data_type
    ;

opt_as
    : %empty                                { $$ = nullptr; }
    | AS
    ;

data_type
    : BINARY LPAREN small_integer RPAREN    { $$ = lxNode(stmt, 1, TK_BINARY, $3); }
    | CHAR LPAREN small_integer RPAREN      { $$ = lxNode(stmt, 1, TK_CHAR, $3); }
    | VARCHAR LPAREN small_integer RPAREN   { $$ = lxNode(stmt, 1, TK_VARCHAR, $3); }
    | DEC LPAREN small_integer COMMA small_integer RPAREN
        { $$ = lxNode(stmt, 2, TK_DEC, $3, $5); }
    | DEC LPAREN small_integer RPAREN       { $$ = lxNode(stmt, 1, TK_DEC, $3); }
    | DEC
    | MONEY LPAREN small_integer COMMA small_integer RPAREN
        { $$ = lxNode(stmt, 2, TK_MONEY, $3, $5); }
    | MONEY LPAREN small_integer RPAREN     { $$ = lxNode(stmt, 1, TK_MONEY, $3); }
    | MONEY
    | FLOAT
    | DOUBLE
    | SMALLINT
    | INT
    | OID
    | FILE
    | TIMESTAMP
    | DATE
    | TIME
    | LONG VARBINARY                        { $$ = $2; }
    | LONG VARCHAR                          { $$ = $1; }
    | SERIAL                                { $$ = lxNode(stmt, 1, TK_SERIAL, nullptr); }
    | SERIAL LPAREN signed_integer RPAREN   { $$ = lxNode(stmt, 1, TK_SERIAL, $3); }
    | name
    ;

/* ---------------------------------------------------------------------- DROP */

drop_object
    : TABLESPACE name                       { $$ = lxNode(stmt, 1, TK_TABLESPACE, $2); }
    | TABLE qualified_name                  { $$ = lxNode(stmt, 1, TK_TABLE, $2); }
    | VIEW qualified_name                   { $$ = lxNode(stmt, 1, TK_VIEW, $2); }
    | INDEX name FROM qualified_name        { $$ = lxNode(stmt, 2, TK_INDEX, $2, $4); }
    | GROUP name                            { $$ = lxNode(stmt, 1, TK_GROUP, $2); }
    | DOMAIN name                           { $$ = lxNode(stmt, 1, TK_DOMAIN, $2); }
    | SYNONYM name                          { $$ = lxNode(stmt, 1, TK_SYNONYM, $2); }
    ;

/* --------------------------------------------------------------------- ALTER */

alter_statement
    : ALTER TABLE qualified_name alter_table_action
        { $$ = lxNode(stmt, 2, TK_ALTER, $3, $4); }
    | ALTER PASSWORD password_value TO password_value
        { $$ = lxNode(stmt, 2, TK_PASSWORD, lxNode(stmt, 1, TK_PASSWORD, $3), $5); }
    | ALTER PASSWORD OF name TO password_value
        { $$ = lxNode(stmt, 2, TK_PASSWORD, lxNode(stmt, 1, TK_USER, $4), $6); }
    | ALTER TABLESPACE name ADD DATAFILE datafile_spec
        { $$ = lxNode(stmt, 2, TK_DATAFILE, lxNode(stmt, 1, TK_TABLESPACE, $3), $6); }
    | ALTER DATAFILE file_name ADD INT_NUM PAGES
        { $$ = lxNode(stmt, 2, TK_DATAFILE, $3, $5); }
    | ALTER TABLESPACE name SET AUTOEXTEND OFF
        { $$ = lxNode(stmt, 1, TK_AUTOEXTEND, lxNode(stmt, 1, TK_TABLESPACE, $3)); }
    ;

alter_table_action
    : ADD column_definition                 { $$ = lxNode(stmt, 1, TK_ADD, $2); }
    | PRIMARY KEY LPAREN name_list RPAREN   { $$ = lxNode(stmt, 1, TK_PRIMARY, $4.head); }
    | FOREIGN KEY name LPAREN name_list RPAREN REFERENCES qualified_name
        { $$ = lxNode(stmt, 4, TK_FOREIGN, $3, $5.head, $8, nullptr); }
    | FOREIGN KEY name LPAREN name_list RPAREN REFERENCES qualified_name LPAREN name_list RPAREN
        { $$ = lxNode(stmt, 4, TK_FOREIGN, $3, $5.head, $8, $10.head); }
    | DROP PRIMARY KEY
        { $$ = lxNode(stmt, 1, TK_DROP, lxNode(stmt, 1, TK_PRIMARY, nullptr)); }
    | DROP FOREIGN KEY name
        { $$ = lxNode(stmt, 1, TK_DROP, lxNode(stmt, 1, TK_FOREIGN, $4)); }
    | SET NOCACHE on_off                    { $$ = lxNode(stmt, 2, TK_SET, $2, $3); }
    | SET FILLFACTOR INT_NUM                { $$ = lxNode(stmt, 2, TK_SET, $2, $3); }
    | SET LOCK MODE page_table_row          { $$ = lxNode(stmt, 1, TK_SET, $4); }
    ;

on_off
    : ON
    | OFF
    ;

%%

static int lxyylex(LXYYSTYPE* value, SCMD* stmt) {
    std::int32_t token = lxGetToken(stmt);
    value->node = lxState(stmt)->tokenValue;
    return token < 0 ? 0 : token;
}

/* The generated parser reports a full stack as "memory exhausted"; its stack
   memory itself never runs out quietly (lxStackAlloc raises). */
static int lxGrammarError(SCMD* stmt, const char* message) {
    if (message != nullptr && message[0] == 'm') return lxSyntaxError(stmt, "yacc stack overflow");
    return lxSyntaxError(stmt, message);
}

static void* lxStackAlloc(SCMD* stmt, std::size_t size) {
    void* p = nullptr;
    int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, size, &p, &stmt->cmhp);
    if (rc != 0) {
        svSetError(stmt, stmt->session, rc, __LINE__, "sql/lx/lxgram", 0, 0, 0);
        svRaiseError(stmt, rc);
    }
    return p;
}

static LxList lxListOf(pn_t* item) {
    LxList list{item, item};
    while (list.tail != nullptr && list.tail->next != nullptr) list.tail = list.tail->next;
    return list;
}

static LxList lxListAdd(LxList list, pn_t* item) {
    if (list.head == nullptr) return lxListOf(item);
    if (item == nullptr) return list;
    list.tail->next = item;
    list.tail = item;
    while (list.tail->next != nullptr) list.tail = list.tail->next;
    return list;
}

static pn_t* lxTableRef(SCMD* stmt, pn_t* qualifiedName, pn_t* correlation) {
    pn_t* table = pnChild(qualifiedName, 0);
    pn_t* owner = pnChild(qualifiedName, 1);
    return lxNode(stmt, 4, PN_ITEM, table, owner, correlation != nullptr ? correlation : table, nullptr);
}

static pn_t* lxSelectBody(SCMD* stmt, pn_t* from, pn_t* where, pn_t* group, pn_t* having) {
    pn_t* body = lxNode(stmt, 1, TK_FROM, from);
    if (where != nullptr) lxAppend(stmt, body, lxNode(stmt, 1, TK_WHERE, where));
    if (group != nullptr) lxAppend(stmt, body, lxNode(stmt, 1, TK_GROUP, group));
    if (having != nullptr) lxAppend(stmt, body, lxNode(stmt, 1, TK_HAVING, having));
    return body;
}

/* A query statement with a FOR clause carries its value in a fifth slot. */
static pn_t* lxWithFor(pn_t* query, pn_t* forValue) {
    query->cls = 6;
    pnSetChild(query, 4, forValue);
    return query;
}

static bool lxNullOrDefault(const pn_t* item) {
    return item != nullptr && (item->kind == TK_NULL || item->kind == TK_DEFAULT);
}

static bool lxColumnPrivilegesOnly(const pn_t* privileges) {
    for (const pn_t* p = privileges; p != nullptr; p = p->next)
        if (p->kind != TK_UPDATE && p->kind != TK_INSERT && p->kind != TK_REFERENCE) return false;
    return true;
}

int lxGrammarParse(SCMD* stmt) { return lxyyparse(stmt) == 0 ? 0 : 1; }

/* The declared token numbers are the engine's. */
#define LX_CHECK_TOKEN(name, number) static_assert(LXG_##name == (number), #name);
LX_TOKEN_LIST(LX_CHECK_TOKEN)
#undef LX_CHECK_TOKEN
