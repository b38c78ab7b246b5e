// The grammar end to end: each statement form gives the parse tree of its
// table row; the errors found while parsing give their codes and texts;
// keywords in places that want a name are retried as names.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sql/lx/lxkeyword.h"
#include "sql/lx/lxtestenv.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"

namespace {

// One row of a tree table. The table that holds it decides how much SQL the text carries, and the
// test that reads it picks the matching helper: tree(), selectList() or condition().
struct TreeCase {
    // A whole statement in kStatementCases, only the part between SELECT and FROM in
    // kSelectItemCases, and only the part after WHERE in kConditionCases. A fragment put in the
    // statement table would be parsed without its surrounding text.
    const char* text;
    // The exact output of lxTreeText. A node prints as its kind number followed by its child
    // slots, 0 is an empty slot, brackets hold a chain of siblings, and WORD@n is a keyword leaf
    // with its token number. An integer 0 prints like an empty slot: the last item of ORDER BY 1
    // DESC, t.a ASC, 0 gives (451 0 0), value first and missing direction second.
    const char* tree;
};

// Whole statements and the tree each gives.
const TreeCase kStatementCases[] = {
    {R"~(SELECT * FROM t)~",
     R"~((258 (258 (451 (425 0 0) 0) (316 (451 t 0 t 0))) 0 0 0))~"},
    {R"~(SELECT a, b FROM t)~",
     R"~((258 (258 (451 [(271 (344 a 0 0) a) (271 (344 b 0 0) b)] 0) (316 (451 t 0 t 0))) 0 0 0))~"},
    {R"~(SELECT DISTINCT a FROM t x, o.u)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) DISTINCT@305) (316 [(451 t 0 x 0) (451 u o u 0)])) 0 0 0))~"},
    {R"~(SELECT a FROM a, b, OUTER (c, d))~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 [(451 a 0 a 0) (451 b 0 b 0) (481 c 0 c 0) (451 d 0 d 0)])) 0 0 0))~"},
    {R"~(SELECT a FROM a, OUTER c)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 [(451 a 0 a 0) (481 c 0 c 0)])) 0 0 0))~"},
    {R"~(SELECT a FROM t WHERE b = 1 GROUP BY a, f(b) HAVING COUNT(*) > 1)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) [(316 (451 t 0 t 0)) (399 (427 (344 b 0 0) 1)) (321 [(344 a 0 0) (465 f (344 b 0 0))]) (322 (429 (451 COUNT@295 (425 0 0) 0 0) 1))]) 0 0 0))~"},
    {R"~(SELECT COUNT(*) FROM t)~",
     R"~((258 (258 (321 (271 (451 COUNT@295 (425 0 0) 0 0) COUNT(*)) 0) (316 (451 t 0 t 0))) 0 0 0))~"},
    {R"~(SELECT a FROM t WHERE a IN (SELECT MAX(b) FROM u))~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) [(316 (451 t 0 t 0)) (399 (427 (344 a 0 0) (269 (258 (321 (271 (451 MAX@420 0 (344 b 0 0) 0) MAX(b)) 0) (316 (451 u 0 u 0))))))]) 0 0 0))~"},
    {R"~(SELECT a FROM t ORDER BY 1 DESC, t.a ASC, 0)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) [(451 1 DESC@303) (451 (344 a t 0) ASC@272) (451 0 0)] 0 0))~"},
    {R"~(SELECT a FROM t UNION (SELECT b FROM u) UNION ALL SELECT c FROM v)~",
     R"~((258 [(258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) (305 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0)))) (257 (258 (451 (271 (344 c 0 0) c) 0) (316 (451 v 0 v 0))))] 0 0 0))~"},
    {R"~(((SELECT a FROM t)))~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0))~"},
    {R"~(SELECT a FROM t INTO o.x (p, q))~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 (328 (451 x o) [p q])))~"},
    {R"~(SELECT a INTO x FROM t)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 (328 (451 x 0) 0)))~"},
    {R"~(SELECT a INTO x FROM t UNION ALL SELECT b FROM u UNION SELECT c FROM v)~",
     R"~((258 [(258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) (257 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0)))) (305 (258 (451 (271 (344 c 0 0) c) 0) (316 (451 v 0 v 0))))] 0 0 (328 (451 x 0) 0)))~"},
    {R"~(SELECT a FROM t FOR UPDATE OF a, b)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0 [a b]))~"},
    {R"~(SELECT a FROM t FOR UPDATE)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0 UPDATE@263))~"},
    {R"~(SELECT a FROM t FOR READ ONLY)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0 0))~"},
    {R"~(SELECT a FROM t FOR BROWSE)~",
     R"~((477 (258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0 0)))~"},
    {R"~(SELECT a FROM t FOR BROWSE FOR UPDATE)~",
     R"~((477 (258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0 UPDATE@263)))~"},
    {R"~(SELECT a FROM t ORDER BY a FOR UPDATE OF a)~",
     R"~((258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) (451 (344 a 0 0) 0) 0 0 a))~"},
    {R"~(INSERT INTO t VALUES (1, , 3))~",
     R"~((262 (451 (451 t 0) 0) (395 [1 (473 0) 3])))~"},
    {R"~(INSERT INTO t VALUES ())~",
     R"~((262 (451 (451 t 0) 0) (395 (473 0))))~"},
    {R"~(INSERT INTO o.t (a, b) VALUES (NULL, DEFAULT, f(), -1, 'x', ?))~",
     R"~((262 (451 (451 t o) [a b]) (395 [NULL@348 DEFAULT@473 (461 f) -1 'x' (437 0)])))~"},
    {R"~(INSERT INTO t SELECT a FROM u)~",
     R"~((262 (451 (451 t 0) 0) (258 (451 (271 (344 a 0 0) a) 0) (316 (451 u 0 u 0)))))~"},
    {R"~(INSERT INTO t (a) (SELECT a FROM u) UNION SELECT b FROM v)~",
     R"~((262 (451 (451 t 0) a) [(258 (451 (271 (344 a 0 0) a) 0) (316 (451 u 0 u 0))) (305 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 v 0 v 0))))]))~"},
    {R"~(UPDATE t SET a = 1, b = NULL, c = DEFAULT WHERE d = 2)~",
     R"~((263 (451 t 0) 0 [(451 a 1) (451 b NULL@348) (451 c DEFAULT@473)] (427 (344 d 0 0) 2)))~"},
    {R"~(UPDATE o.t SET OID = a + 1)~",
     R"~((263 (451 t o) 0 (451 OID@287 (423 (344 a 0 0) 1)) 0))~"},
    {R"~(UPDATE t SET a = 1 WHERE CURRENT OF c)~",
     R"~((263 (451 t 0) 0 (451 a 1) c))~"},
    {R"~(UPDATE t SET a = 1 WHERE CURRENT OF c(3))~",
     R"~((263 (451 t 0) 0 (451 a 1) (451 0 c 3)))~"},
    {R"~(UPDATE t SET a = 1 WHERE CURRENT OF s.c)~",
     R"~((263 (451 t 0) 0 (451 a 1) (451 s c 0)))~"},
    {R"~(UPDATE t SET a = 1 WHERE CURRENT OF s.c(4))~",
     R"~((263 (451 t 0) 0 (451 a 1) (451 s c 4)))~"},
    {R"~(DELETE FROM t)~",
     R"~((259 (451 t 0) 0 0))~"},
    {R"~(DELETE FROM o.t WHERE a = 1)~",
     R"~((259 (451 t o) 0 (427 (344 a 0 0) 1)))~"},
    {R"~(DELETE FROM t WHERE CURRENT OF c)~",
     R"~((259 (451 t 0) 0 c))~"},
    {R"~(UPDATE STATISTICS)~",
     R"~((382 0 0))~"},
    {R"~(UPDATE STATISTICS t, o.u (TABLE COLUMN (a, b) INDEX) SAMPLE = 10)~",
     R"~((382 [(386 (451 t 0) 0) (386 (451 u o) [TABLE@386 (466 [a b]) (260 0)])] 10))~"},
    {R"~(UPDATE STATISTICS t (COLUMN INDEX (i)))~",
     R"~((382 (386 (451 t 0) [(466 0) (260 i)]) 0))~"},
    {R"~(UPDATE STATISTICS SAMPLE = 5)~",
     R"~((382 0 5))~"},
    {R"~(UNLOAD STATISTICS t TO f)~",
     R"~((468 (386 (451 t 0) 0) (451 f 0)))~"},
    {R"~(UNLOAD STATISTICS TO o.f)~",
     R"~((468 0 (451 f o)))~"},
    {R"~(LOAD STATISTICS FROM f)~",
     R"~((467 (451 f 0)))~"},
    {R"~(INPUT PLAN FROM plan.txt sec1)~",
     R"~((471 (451 txt plan) sec1))~"},
    {R"~(GRANT DBA TO a, b)~",
     R"~((320 (265 [a b])))~"},
    {R"~(GRANT RESOURCE TO a)~",
     R"~((320 (267 a)))~"},
    {R"~(GRANT CONNECT TO a pw, b 'x', c NULL, d)~",
     R"~((320 (266 [(451 a pw) (451 b 'x') (451 c 0) (451 d 0)])))~"},
    {R"~(GRANT UPDATE (a, b) ON t TO u)~",
     R"~((320 (361 (351 (402 UPDATE@263 [a b]) (451 t 0)) u 0)))~"},
    {R"~(GRANT INSERT, REFERENCE (a) ON t TO u)~",
     R"~((320 (361 (351 (402 [INSERT@262 REFERENCE@264] a) (451 t 0)) u 0)))~"},
    {R"~(GRANT SELECT, INSERT ON o.t TO PUBLIC)~",
     R"~((320 (361 (351 (402 [SELECT@258 INSERT@262] 0) (451 t o)) PUBLIC@363 0)))~"},
    {R"~(GRANT ALL ON t TO u)~",
     R"~((320 (361 (257 (451 t 0)) u 0)))~"},
    {R"~(GRANT ALL PRIVILEGES ON t TO u, v)~",
     R"~((320 (361 (257 (451 t 0)) [u v] 0)))~"},
    {R"~(REVOKE DBA FROM a)~",
     R"~((369 (265 a)))~"},
    {R"~(REVOKE RESOURCE FROM a)~",
     R"~((369 (267 a)))~"},
    {R"~(REVOKE CONNECT FROM a, b)~",
     R"~((369 (266 [a b])))~"},
    {R"~(REVOKE REFERENCE, DELETE ON t FROM PUBLIC)~",
     R"~((369 (361 (351 (402 [REFERENCE@264 DELETE@259] 0) (451 t 0)) PUBLIC@363)))~"},
    {R"~(REVOKE ALTER, INDEX ON t FROM u)~",
     R"~((369 (361 (351 (402 [ALTER@261 INDEX@260] 0) (451 t 0)) u)))~"},
    {R"~(ADD a, b TO GROUP g)~",
     R"~((268 [a b] (321 g)))~"},
    {R"~(REMOVE a FROM GROUP g)~",
     R"~((367 a (321 g)))~"},
    {R"~(EXECUTE COMMAND c)~",
     R"~((311 (476 (451 c 0))))~"},
    {R"~(EXECUTE COMMAND o.c (1, , 'x'))~",
     R"~((311 (476 (451 c o) [1 (473 0) 'x'])))~"},
    {R"~(BEGIN WORK)~",
     R"~((275 WORK@401))~"},
    {R"~(BEGIN BACKUP)~",
     R"~((275 BACKUP@270))~"},
    {R"~(BEGIN INCREMENTAL BACKUP)~",
     R"~((275 (488 BACKUP@270 0)))~"},
    {R"~(BEGIN INCREMENTAL BACKUP TO CURRENT)~",
     R"~((275 (488 BACKUP@270 CURRENT@297)))~"},
    {R"~(END BACKUP DATAFILE)~",
     R"~((309 BACKUP@270 DATAFILE@455))~"},
    {R"~(END BACKUP JOURNAL)~",
     R"~((309 BACKUP@270 JOURNAL@458))~"},
    {R"~(ABORT BACKUP)~",
     R"~(ABORT@489)~"},
    {R"~(COMMIT)~",
     R"~((276 0))~"},
    {R"~(COMMIT WORK)~",
     R"~((276 WORK@401))~"},
    {R"~(ROLLBACK)~",
     R"~((280 (401 0)))~"},
    {R"~(ROLLBACK WORK)~",
     R"~((280 (401 0)))~"},
    {R"~(ROLLBACK TO s)~",
     R"~((280 (388 s)))~"},
    {R"~(SAVEPOINT s)~",
     R"~((372 s))~"},
    {R"~(CHECKPOINT)~",
     R"~(CHECKPOINT@293)~"},
    {R"~(CHECK TABLE o.t)~",
     R"~((474 (386 (451 t o)) 0))~"},
    {R"~(CHECK INDEX a.b DROP)~",
     R"~((474 (260 a b) (306 0)))~"},
    {R"~(CHECK INDEX a.b.c IGNORE)~",
     R"~((474 (260 a b c) (484 0)))~"},
    {R"~(CHECK DATABASE REPAIR)~",
     R"~((474 (299 0) (483 0)))~"},
    {R"~(CHECK DB)~",
     R"~((474 (299 0) 0))~"},
    {R"~(CHECK CATALOG)~",
     R"~((474 (479 0) 0))~"},
    {R"~(CHECK TABLESPACE ts)~",
     R"~((474 (286 ts) 0))~"},
    {R"~(CHECK FILE 'x.dat')~",
     R"~((474 (285 'x.dat') 0))~"},
    {R"~(CHECK FILE x.dat)~",
     R"~((474 (285 'x.dat') 0))~"},
    {R"~(LOCK TABLE t IN SHARE MODE)~",
     R"~((337 SHARE@377 (451 t 0) 0))~"},
    {R"~(LOCK TABLE t IN EXCLUSIVE MODE WAIT)~",
     R"~((337 EXCLUSIVE@310 (451 t 0) 0))~"},
    {R"~(LOCK TABLE o.t IN SHARE MODE NO WAIT)~",
     R"~((337 SHARE@377 (451 t o) NO@459))~"},
    {R"~(MOVE FILE OBJECT 'a' TO b.c)~",
     R"~((482 'a' 'b.c'))~"},
    {R"~(KILL CONNECTION 5)~",
     R"~((485 CONNECTION@486 5))~"},
    {R"~(CREATE TABLESPACE ts DATAFILE 'f1' TYPE = BLOB, f2.dat TYPE = DATA, f3)~",
     R"~((296 (286 (286 ts) (455 [(285 'f1' BLOB@343) (285 'f2.dat' 0) (285 'f3' 0)]) 0)))~"},
    {R"~(CREATE AUTOEXTEND TABLESPACE ts DATAFILE 'f1')~",
     R"~((296 (286 (286 ts) (455 (285 'f1' 0)) AUTOEXTEND@457)))~"},
    {R"~(CREATE VIEW v AS SELECT a FROM t)~",
     R"~((296 (396 (451 v 0) 0 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))))))~"},
    {R"~(CREATE VIEW o.v (x, y) AS (SELECT a, b FROM t))~",
     R"~((296 (396 (451 v o) [x y] (258 (451 [(271 (344 a 0 0) a) (271 (344 b 0 0) b)] 0) (316 (451 t 0 t 0))))))~"},
    {R"~(CREATE TABLE t (a INT))~",
     R"~((296 (386 0 (451 t 0) (451 a INT@413 0 0 0) 0 0 0)))~"},
    {R"~(CREATE TEMP TABLE o.t (a INT NOT NULL DEFAULT 5 CHECK a > 0, b CHAR(10) NULL DEFAULT 'x', c mydom DEFAULT f(1, 2)) IN ts CHECK a < b LOCK MODE ROW FILLFACTOR 80 NOCACHE)~",
     R"~((296 (386 TEMP@403 (451 t o) [(451 a INT@413 NOT@346 (451 5 '5') (474 (429 (344 a 0 0) 0) 'a > 0')) (451 b (408 10) NULL@348 (451 'x' ''x'') 0) (451 c mydom 0 (461 (465 f [1 2]) 'f(1, 2)') 0)] ts (474 (431 (344 a 0 0) (344 b 0 0)) 'a < b') (376 ROW@370 80 NOCACHE@478))))~"},
    {R"~(CREATE TABLE t (a INT) LOCK MODE PAGE)~",
     R"~((296 (386 0 (451 t 0) (451 a INT@413 0 0 0) 0 0 (376 PAGE@357 0 0))))~"},
    {R"~(CREATE TABLE t (a INT) NOCACHE)~",
     R"~((296 (386 0 (451 t 0) (451 a INT@413 0 0 0) 0 0 (376 0 0 NOCACHE@478))))~"},
    {R"~(CREATE TABLE t (a INT DEFAULT -1, b INT DEFAULT NULL, c CHAR(1) DEFAULT USER()))~",
     R"~((296 (386 0 (451 t 0) [(451 a INT@413 0 (451 -1 '-1') 0) (451 b INT@413 0 (451 NULL@348 'NULL') 0) (451 c (408 1) 0 (461 (465 USER 0) 'USER()') 0)] 0 0 0)))~"},
    {R"~(CREATE TEMPORARY TABLE t (a DEC, b DEC(5), c DECIMAL(5,2), d FLOAT, e DOUBLE, f SMALLINT, g INTEGER, h OID, i FILE, j TIMESTAMP, k DATE, l TIME, m LONG VARBINARY, n LONG VARCHAR, o SERIAL, p SERIAL(-5), q BINARY(8), r VARCHAR(20)) FILLFACTOR 50)~",
     R"~((296 (386 TEMPORARY@403 (451 t 0) [(451 a DEC@409 0 0 0) (451 b (409 5) 0 0 0) (451 c (409 5 2) 0 0 0) (451 d FLOAT@412 0 0 0) (451 e DOUBLE@406 0 0 0) (451 f SMALLINT@414 0 0 0) (451 g INTEGER@413 0 0 0) (451 h OID@287 0 0 0) (451 i FILE@285 0 0 0) (451 j TIMESTAMP@480 0 0 0) (451 k DATE@410 0 0 0) (451 l TIME@453 0 0 0) (451 m VARBINARY@324 0 0 0) (451 n LONG@323 0 0 0) (451 o (464 0) 0 0 0) (451 p (464 -5) 0 0 0) (451 q (407 8) 0 0 0) (451 r (416 20) 0 0 0)] 0 0 (376 0 50 0))))~"},
    {R"~(CREATE UNIQUE CLUSTERING INDEX i ON o.t (a ASC, b DESC, c) FILLFACTOR 70)~",
     R"~((296 (260 UNIQUE@392 CLUSTERING@290 i (451 t o) [(451 a ASC@272) (451 b DESC@303) (451 c 0)] 70)))~"},
    {R"~(CREATE INDEX i ON t (a))~",
     R"~((296 (260 0 0 i (451 t 0) (451 a 0) 0)))~"},
    {R"~(CREATE CLUSTERING INDEX i ON t (a))~",
     R"~((296 (260 0 CLUSTERING@290 i (451 t 0) (451 a 0) 0)))~"},
    {R"~(CREATE UNIQUE INDEX i ON t (a))~",
     R"~((296 (260 UNIQUE@392 0 i (451 t 0) (451 a 0) 0)))~"},
    {R"~(CREATE GROUP g)~",
     R"~((296 (321 g)))~"},
    {R"~(CREATE BUILTIN FUNCTION lib.fn (INT, STRING, CHAR(5)) RETURNS DOUBLE)~",
     R"~((296 (461 BUILTIN@463 lib fn [INT@413 STRING@490 (408 5)] DOUBLE@406)))~"},
    {R"~(CREATE FUNCTION lib.fn () RETURNS STRING)~",
     R"~((296 (461 0 lib fn 0 STRING@490)))~"},
    {R"~(CREATE DOMAIN d AS INT DEFAULT 0 CHECK VALUE > 0)~",
     R"~((296 (472 (451 d 0) INT@413 (451 0 '0') (474 (429 (344 VALUE 0 0) 0) 'VALUE > 0'))))~"},
    {R"~(CREATE DOMAIN o.d CHAR(5))~",
     R"~((296 (472 (451 d o) (408 5) 0 0)))~"},
    {R"~(CREATE COMMAND c AS UPDATE STATISTICS)~",
     R"~((296 (476 (451 c 0) AS@271 (382 0 0))))~"},
    {R"~(CREATE COMMAND c AS SELECT a FROM t FOR UPDATE)~",
     R"~((296 (476 (451 c 0) AS@271 (258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 t 0))) 0 0 0 UPDATE@263))))~"},
    {R"~(CREATE SYNONYM s FOR o.t)~",
     R"~((296 (385 (451 s 0) (451 t o))))~"},
    {R"~(DROP TABLESPACE ts)~",
     R"~((306 (286 ts)))~"},
    {R"~(DROP TABLE o.t)~",
     R"~((306 (386 (451 t o))))~"},
    {R"~(DROP VIEW v)~",
     R"~((306 (396 (451 v 0))))~"},
    {R"~(DROP INDEX i FROM o.t)~",
     R"~((306 (260 i (451 t o))))~"},
    {R"~(DROP GROUP g)~",
     R"~((306 (321 g)))~"},
    {R"~(DROP DOMAIN d)~",
     R"~((306 (472 d)))~"},
    {R"~(DROP SYNONYM s)~",
     R"~((306 (385 s)))~"},
    {R"~(ALTER TABLE t ADD c INT NOT NULL)~",
     R"~((261 (451 t 0) (268 (451 c INT@413 NOT@346 0 0))))~"},
    {R"~(ALTER TABLE t PRIMARY KEY (a, b))~",
     R"~((261 (451 t 0) (332 [a b])))~"},
    {R"~(ALTER TABLE t FOREIGN KEY fk (a) REFERENCES o.u)~",
     R"~((261 (451 t 0) (333 fk a (451 u o) 0)))~"},
    {R"~(ALTER TABLE t FOREIGN KEY fk (a, b) REFERENCES u (x, y))~",
     R"~((261 (451 t 0) (333 fk [a b] (451 u 0) [x y])))~"},
    {R"~(ALTER TABLE t DROP PRIMARY KEY)~",
     R"~((261 (451 t 0) (306 (332 0))))~"},
    {R"~(ALTER TABLE t DROP FOREIGN KEY fk)~",
     R"~((261 (451 t 0) (306 (333 fk))))~"},
    {R"~(ALTER TABLE t SET NOCACHE ON)~",
     R"~((261 (451 t 0) (376 NOCACHE@478 ON@351)))~"},
    {R"~(ALTER TABLE t SET NOCACHE OFF)~",
     R"~((261 (451 t 0) (376 NOCACHE@478 OFF@350)))~"},
    {R"~(ALTER TABLE t SET FILLFACTOR 60)~",
     R"~((261 (451 t 0) (376 FILLFACTOR@452 60)))~"},
    {R"~(ALTER TABLE t SET LOCK MODE PAGE)~",
     R"~((261 (451 t 0) (376 PAGE@357)))~"},
    {R"~(ALTER TABLE t SET LOCK MODE TABLE)~",
     R"~((261 (451 t 0) (376 TABLE@386)))~"},
    {R"~(ALTER PASSWORD old TO new)~",
     R"~((313 (313 old) new))~"},
    {R"~(ALTER PASSWORD NULL TO 'x')~",
     R"~((313 (313 0) 'x'))~"},
    {R"~(ALTER PASSWORD OF u TO NULL)~",
     R"~((313 (393 u) 0))~"},
    {R"~(ALTER TABLESPACE ts ADD DATAFILE 'f' TYPE = BLOB)~",
     R"~((455 (286 ts) (285 'f' BLOB@343)))~"},
    {R"~(ALTER DATAFILE d1.dat ADD 100 PAGES)~",
     R"~((455 'd1.dat' 100))~"},
    {R"~(ALTER TABLESPACE ts SET AUTOEXTEND OFF)~",
     R"~((457 (286 ts)))~"},
};

// Select lists of SELECT <items> FROM t: items, headings, literals, expressions.
const TreeCase kSelectItemCases[] = {
    {R"~(*)~",
     R"~((425 0 0))~"},
    {R"~(t.*, o.t.*)~",
     R"~([(344 (425 0 0) t 0) (344 (425 0 0) t o)])~"},
    {R"~(a AS x)~",
     R"~((271 (344 a 0 0) x))~"},
    {R"~(a AS 'y')~",
     R"~((271 (344 a 0 0) 'y'))~"},
    {R"~(a+b)~",
     R"~((271 (423 (344 a 0 0) (344 b 0 0)) a+b))~"},
    {R"~("x")~",
     R"~((271 (344 x@440 0 0) x))~"},
    // One quoted name heads its item as the name; other quoted text keeps
    // its doubled quotes, only the outer ones dropped.
    {R"~("a""b", "c" + "d")~",
     R"~([(271 (344 a"b@440 0 0) a"b) (271 (423 (344 c@440 0 0) (344 d@440 0 0)) c" + "d)])~"},
    {R"~(abcdefghij + klmnopqrstuvwxyz)~",
     R"~((271 (423 (344 abcdefghij 0 0) (344 klmnopqrstuvwxyz 0 0)) abcdefghij + klmno))~"},
    {R"~(x-1)~",
     R"~((271 (423 (344 x 0 0) -1) x-1))~"},
    {R"~(x - 1)~",
     R"~((271 (424 (344 x 0 0) 1) x - 1))~"},
    {R"~(x - -1)~",
     R"~((271 (424 (344 x 0 0) -1) x - -1))~"},
    {R"~(-7, +8, - 9)~",
     R"~([(271 -7 -7) (271 8 +8) (271 -9 - 9)])~"},
    {R"~(1.50, -1.5, 2e3, - 2e3)~",
     R"~([(271 dec(+15,1) 1.50) (271 dec(-15,1) -1.5) (271 flt(2000) 2e3) (271 flt(-2000) - 2e3)])~"},
    {R"~('d', '0A'x, ?)~",
     R"~([(271 'd' 'd') (271 hex(1) '0A'x) (271 (437 0) ?)])~"},
    {R"~('1996-12-03'd, '12:09:24't, {ts '1996-12-03 12:09:24'})~",
     R"~([(271 date(728998) '1996-12-03'd) (271 time(437640000) '12:09:24't) (271 ts(11) {ts '1996-12-03 12)])~"},
    {R"~(+ a, - (b), a * b / c, (a + b) * c)~",
     R"~([(271 (423 (344 a 0 0) 0) + a) (271 (424 (344 b 0 0) 0) - (b)) (271 (426 (425 (344 a 0 0) (344 b 0 0)) (344 c 0 0)) a * b / c) (271 (425 (423 (344 a 0 0) (344 b 0 0)) (344 c 0 0)) (a + b) * c)])~"},
    {R"~(AVG, AVG(ALL x), SUM(DISTINCT a), MIN(a, b > 0))~",
     R"~([(271 (344 AVG@274 0 0) AVG) (271 (451 AVG@274 0 (344 x 0 0) 0) AVG(ALL x)) (271 (451 SUM@384 DISTINCT@305 (344 a 0 0) 0) SUM(DISTINCT a)) (271 (451 MIN@419 0 (344 a 0 0) (429 (344 b 0 0) 0)) MIN(a, b > 0))])~"},
    {R"~(COUNT(*, a > 1), COUNT(ALL b, c = 1), COUNT(DISTINCT b))~",
     R"~([(271 (451 COUNT@295 (425 0 0) 0 (429 (344 a 0 0) 1)) COUNT(*, a > 1)) (271 (451 COUNT@295 0 (344 b 0 0) (427 (344 c 0 0) 1)) COUNT(ALL b, c = 1) (271 (451 COUNT@295 DISTINCT@305 (344 b 0 0) 0) COUNT(DISTINCT b))])~"},
    {R"~(OID, t.OID, o.t.c, "q")~",
     R"~([(271 OID@287 OID) (271 (344 OID@287 t 0) t.OID) (271 (344 c t o) o.t.c) (271 (344 q@440 0 0) q)])~"},
    {R"~(f(), f(a, b > 1, (c), (d = 1)))~",
     R"~([(271 (465 f 0) f()) (271 (465 f [(344 a 0 0) (429 (344 b 0 0) 1) (344 c 0 0) (427 (344 d 0 0) 1)]) f(a, b > 1, (c), ()])~"},
};

// Conditions of SELECT a FROM t WHERE <condition>.
const TreeCase kConditionCases[] = {
    {R"~(a = 1)~",
     R"~((427 (344 a 0 0) 1))~"},
    {R"~(a <> 1 OR b != 2 AND c > 3)~",
     R"~((418 (428 (344 a 0 0) 1) (417 (428 (344 b 0 0) 2) (429 (344 c 0 0) 3))))~"},
    {R"~(a >= 1 AND b < 2 AND c <= 3)~",
     R"~((417 (417 (430 (344 a 0 0) 1) (431 (344 b 0 0) 2)) (432 (344 c 0 0) 3)))~"},
    {R"~(NOT a = 1)~",
     R"~((346 (427 (344 a 0 0) 1)))~"},
    {R"~(! a = 1)~",
     R"~((346 (427 (344 a 0 0) 1)))~"},
    {R"~((a = 1 OR b = 2) AND (c) = 3)~",
     R"~((417 (418 (427 (344 a 0 0) 1) (427 (344 b 0 0) 2)) (427 (344 c 0 0) 3)))~"},
    {R"~(a = (SELECT b FROM u))~",
     R"~((427 (344 a 0 0) (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0)))))~"},
    {R"~(a > ALL (SELECT b FROM u))~",
     R"~((429 (344 a 0 0) (257 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0))))))~"},
    {R"~(a < ANY (SELECT b FROM u))~",
     R"~((431 (344 a 0 0) (269 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0))))))~"},
    {R"~(a > ALL (1, 2, 3))~",
     R"~((417 (429 (344 a 0 0) 1) (417 (429 (344 a 0 0) 2) (429 (344 a 0 0) 3))))~"},
    {R"~(a = ALL (1))~",
     R"~((427 (344 a 0 0) 1))~"},
    {R"~(a = ANY (1, 2))~",
     R"~((422 (344 a 0 0) [1 2]))~"},
    {R"~(a > ANY (1, 2, 3))~",
     R"~((418 (429 (344 a 0 0) 1) (418 (429 (344 a 0 0) 2) (429 (344 a 0 0) 3))))~"},
    {R"~(a IN (1, 3 TO 5, 'a' TO 'b', ?))~",
     R"~((422 (344 a 0 0) [1 (388 3 5) (388 'a' 'b') (437 0)]))~"},
    {R"~(a NOT IN (1, 3 TO 5))~",
     R"~((417 (428 (344 a 0 0) 1) (428 (344 a 0 0) (388 3 5))))~"},
    {R"~(a NOT IN (1))~",
     R"~((428 (344 a 0 0) 1))~"},
    {R"~(a IN (SELECT b FROM u))~",
     R"~((427 (344 a 0 0) (269 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0))))))~"},
    {R"~(a NOT IN (SELECT b FROM u))~",
     R"~((346 (427 (344 a 0 0) (269 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0)))))))~"},
    {R"~(a = ANY (SELECT b FROM u))~",
     R"~((427 (344 a 0 0) (269 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0))))))~"},
    {R"~(a BETWEEN 1 AND 2)~",
     R"~((422 (344 a 0 0) (388 1 2)))~"},
    {R"~(a NOT BETWEEN 1 AND 2 AND b = 3)~",
     R"~((417 (346 (422 (344 a 0 0) (388 1 2))) (427 (344 b 0 0) 3)))~"},
    {R"~(a IS NULL)~",
     R"~((348 (344 a 0 0) 0))~"},
    {R"~(a IS NOT NULL)~",
     R"~((348 (344 a 0 0) NOT@346))~"},
    {R"~(EXISTS (SELECT b FROM u))~",
     R"~((312 (258 (451 (271 (344 b 0 0) b) 0) (316 (451 u 0 u 0)))))~"},
    {R"~(a MATCH 'x')~",
     R"~((491 (344 a 0 0) 'x'))~"},
    {R"~(a CASE MATCH ?)~",
     R"~((494 (344 a 0 0) (437 0)))~"},
    {R"~(a NOT MATCH '00'x)~",
     R"~((346 (491 (344 a 0 0) hex(1))))~"},
    {R"~(a NOT CASE MATCH 'x')~",
     R"~((346 (494 (344 a 0 0) 'x')))~"},
    {R"~(a LIKE 'y%')~",
     R"~((421 (344 a 0 0) 'y%'))~"},
    {R"~(a NOT LIKE ?)~",
     R"~((346 (421 (344 a 0 0) (437 0))))~"},
    {R"~(a LIKE 'x' ESCAPE '!')~",
     R"~((456 (421 (344 a 0 0) 'x') '!'))~"},
    {R"~(a NOT LIKE 'x' ESCAPE ?)~",
     R"~((346 (456 (421 (344 a 0 0) 'x') (437 0))))~"},
    {R"~(f(a = 1) = 1)~",
     R"~((427 (465 f (427 (344 a 0 0) 1)) 1))~"},
    {R"~(SUM(a, b > 0) > 1)~",
     R"~((429 (451 SUM@384 0 (344 a 0 0) (429 (344 b 0 0) 0)) 1))~"},
};


// The helpers turn a parse into text, so a table row needs just one string comparison. The test
// framework builds a new fixture for each test, but the rows inside one test share a single env,
// so a session change or anything left by one parse is there for the next row of that test.
class LxGrammarTest : public ::testing::Test {
protected:
    // The tree of a statement, or "ERR <code> [<text>]".
    std::string tree(const std::string& text) {
        // The parse has to come first: root() and error() are read for the text parsed last, and
        // the return code decides which of the two is looked at.
        int rc = env.parse(text);
        // A refused text comes back as a string that matches no row of the tree tables, so the
        // mismatch shows the code and error text. Returning here also keeps the tree from being
        // read after a failure, when root() is null.
        if (rc != 0) return "ERR " + std::to_string(rc) + " [" + env.error().text + "]";
        return lxTreeText(env.root());
    }
    // The select list of SELECT <items> FROM t.
    std::string selectList(const std::string& items) {
        // The fixed surroundings give every row the same root shape, which the child steps below
        // rely on. The items must therefore form a complete select list; an INTO in them would
        // still parse but would not show in the result.
        int rc = env.parse("SELECT " + items + " FROM t");
        if (rc != 0) return "ERR " + std::to_string(rc) + " [" + env.error().text + "]";
        // Slot 0 of the query root is the first select block. For SELECT a FROM t the tree is (258
        // (258 (451 ...) (316 ...)) 0 0 0), and the inner 258 is the node taken here.
        const pn_t* block = pnChild(env.root(), 0);
        // Slot 0 of the block is the head, and slot 0 of the head is the first item. Further items
        // hang on it as siblings, so a list such as t.*, o.t.* prints in brackets. The head itself
        // is left out, which means that DISTINCT and the head's kind have to be checked with whole
        // statements.
        return lxTreeText(pnChild(pnChild(block, 0), 0));
    }
    // The condition of SELECT a FROM t WHERE <condition>.
    std::string condition(const std::string& cond) {
        // The condition is the last thing in the text, so whatever follows it in a row would be
        // read as part of the statement. The plain FROM t keeps the clause list down to two nodes.
        int rc = env.parse("SELECT a FROM t WHERE " + cond);
        if (rc != 0) return "ERR " + std::to_string(rc) + " [" + env.error().text + "]";
        const pn_t* block = pnChild(env.root(), 0);
        // Slot 1 of the block holds the clauses as a sibling chain in the order [(316 ...) (399
        // ...)]. The FROM clause is first, so its next is the WHERE clause. The step needs a WHERE
        // in the text, which the fixed prefix supplies.
        const pn_t* where = pnChild(block, 1)->next;
        // The WHERE node 399 has the condition as its one child, so a = 1 comes out as (427 (344 a
        // 0 0) 1) without the wrapper.
        return lxTreeText(pnChild(where, 0));
    }
    // Holds the session, the parser state, the last tree and the last error for one test. Strings
    // made by the helpers are copies and stay valid over the next parse; a test that keeps node
    // pointers reads them before it parses again.
    LxTestEnv env;
};

// Covers the places where near-identical statements must differ. In VALUES (1, , 3) the blank
// place becomes (473 0), while a written DEFAULT is the leaf DEFAULT@473. FOR READ ONLY leaves an
// empty fifth slot, while a query with no FOR clause has just four slots.
TEST_F(LxGrammarTest, StatementTrees) {
    // EXPECT lets the loop go on after a mismatch, so one run reports each bad row, and the
    // streamed text tells which row it was. The left side is a std::string, so characters are
    // compared and not pointers.
    for (const TreeCase& c : kStatementCases) EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

// Blanks decide how a minus is read. In x-1 the scanner gives the literal -1, and the tree is 423
// of x and -1; in x - 1 the sign stands alone, and the tree is 424 of x and 1. Decimals drop
// trailing zeros in the value, 1.50 giving dec(+15,1), while the heading keeps the text as
// written.
TEST_F(LxGrammarTest, SelectItemTrees) {
    // An item without AS is headed by its own source text, cut to 18 characters. abcdefghij +
    // klmnopqrstuvwxyz gives abcdefghij + klmno: 10 letters, 3 for the plus and its blanks, then 5
    // more. The cut ignores brackets and quotes, so f(a, b > 1, (c), (d = 1)) ends in an open
    // bracket.
    for (const TreeCase& c : kSelectItemCases) EXPECT_EQ(selectList(c.text), c.tree) << c.text;
}

// Value lists are rewritten while parsing. a > ALL (1, 2, 3) becomes three comparisons joined by
// 417, nested to the right, whereas ANDs written out nest to the left. a = ANY (1, 2) and a IN (1,
// 2) stay one 422 node with a list. NOT IN over values becomes 428 comparisons, but over a
// subquery it is a 346 around the IN form.
TEST_F(LxGrammarTest, ConditionTrees) {
    // Each row is parsed as a full SELECT, so it may hold subqueries; the same condition under
    // DELETE or UPDATE would be refused, as the error table shows.
    for (const TreeCase& c : kConditionCases) EXPECT_EQ(condition(c.text), c.tree) << c.text;
}

// One refused statement with everything the parser reports about it. The Errors test checks all
// three parts, plus the missing tree.
struct ErrorCase {
    // A whole statement, passed to the parser unchanged; the empty string and a string of blanks
    // are valid rows and count as incomplete statements.
    const char* text;
    // The code expected both as the return value of parse() and in the stored error.
    int code;
    // Only the variable part of the message: the offending token in double quotes for a syntax
    // error, ": 32767" for a number over that limit, and an empty string for codes that add no
    // text.
    const char* errorText;
};

// The reported token is the first that fits no reading, which may come later than expected. In
// SELECT a FROM t SELECT b FROM u the second SELECT is taken as the alias of t, so the error names
// b. COUNT without a bracket fails at the following FROM. When a text breaks two rules, the row
// fixes which one is reported: the DELETE with both a subquery and SUM gives ERR_NOT_ALLOW_SUBQ.
const ErrorCase kErrorCases[] = {
    {"", ERR_INCOMPLETE_STATEMENT, ""},
    {"    ", ERR_INCOMPLETE_STATEMENT, ""},
    {"SELECT a FROM", ERR_INCOMPLETE_STATEMENT, ""},
    {"SELECT a FROM t WHERE", ERR_INCOMPLETE_STATEMENT, ""},
    {"ALTER TABLE t SET", ERR_INCOMPLETE_STATEMENT, ""},
    {"SELECT a FROM t;", ERR_SYNTAX_ERROR, "\";\""},
    {"SELECT a FROM t :x", ERR_SYNTAX_ERROR, "\":\""},
    {"SELECT a % b FROM t", ERR_SYNTAX_ERROR, "\"%\""},
    {"SELECT a FROM t SELECT b FROM u", ERR_SYNTAX_ERROR, "\"b\""},
    {"SELECT a FROM t x y", ERR_SYNTAX_ERROR, "\"y\""},
    {"SELECT a FROM (SELECT b FROM u)", ERR_SYNTAX_ERROR, "\"(\""},
    {"SELECT - -1 FROM t", ERR_SYNTAX_ERROR, "\"-1\""},
    {"SELECT a, COUNT FROM t", ERR_SYNTAX_ERROR, "\"FROM\""},
    {"ALTER TABLE t SET PAGE", ERR_SYNTAX_ERROR, "\"PAGE\""},
    {"SELECT a FROM t WHERE x IN (NULL TO 5)", ERR_SYNTAX_ERROR, "\"TO\""},
    {"SELECT a FROM t ORDER BY 40000", ERR_INT_TOO_LARGE, ": 32767"},
    {"CREATE TABLE t (a CHAR(40000))", ERR_INT_TOO_LARGE, ": 32767"},
    {"CREATE TABLE t (a DEC(5, 32768))", ERR_INT_TOO_LARGE, ": 32767"},
    {"SELECT a FROM t WHERE x IN (1, NULL)", ERR_INV_NULL_DEFAULT, ""},
    {"SELECT a FROM t WHERE x IN (DEFAULT, 1)", ERR_INV_NULL_DEFAULT, ""},
    {"SELECT a FROM t WHERE x NOT IN (NULL)", ERR_INV_NULL_DEFAULT, ""},
    {"SELECT a FROM t WHERE x = ALL (NULL)", ERR_INV_NULL_DEFAULT, ""},
    {"SELECT a FROM t WHERE x > ANY (1, DEFAULT)", ERR_INV_NULL_DEFAULT, ""},
    {"SELECT SUM(a, b IN (SELECT c FROM u)) FROM t", ERR_NOT_ALLOW_SUBQ, ""},
    {"SELECT a FROM t HAVING COUNT(*, EXISTS (SELECT b FROM u)) > 1", ERR_NOT_ALLOW_SUBQ, ""},
    {"DELETE FROM t WHERE a IN (SELECT b FROM u)", ERR_NOT_ALLOW_SUBQ, ""},
    {"UPDATE t SET a = 1 WHERE a = (SELECT b FROM u)", ERR_NOT_ALLOW_SUBQ, ""},
    {"GRANT SELECT (a) ON t TO u", ERR_CANT_SPECIFY_COLUMN_PRI, ""},
    {"GRANT UPDATE, DELETE (a) ON t TO u", ERR_CANT_SPECIFY_COLUMN_PRI, ""},
    {"REVOKE INDEX (a) ON t FROM u", ERR_CANT_SPECIFY_COLUMN_PRI, ""},
    {"GRANT ALTER (a) ON t TO u", ERR_CANT_SPECIFY_COLUMN_PRI, ""},
    {"DELETE FROM t WHERE x IN (SELECT b FROM u) AND y > SUM(a, b > 0)", ERR_NOT_ALLOW_SUBQ, ""},
    {"UPDATE t SET a = MAX(b)", ERR_UPD_SET_TO_AGG_FUNC, ""},
    {"UPDATE t SET a = 1 WHERE b > SUM(c)", ERR_UPD_SET_TO_AGG_FUNC, ""},
};

// A refusal has to look the same from every side: return value, stored code, stored text and no
// root.
TEST_F(LxGrammarTest, Errors) {
    for (const ErrorCase& c : kErrorCases) {
        // The return value and the stored error are checked separately, since callers such as
        // tree() take the code from the first and the text from the second.
        EXPECT_EQ(env.parse(c.text), c.code) << c.text;
        EXPECT_EQ(env.error().code, c.code) << c.text;
        // Both sides are C strings, so the STREQ form is needed; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(env.error().text, c.errorText) << c.text;
        // A failed parse hands out no partial tree. This matters most for errors found late, as in
        // UPDATE t SET a = 1 WHERE b > SUM(c), where most of the statement has already been read.
        EXPECT_EQ(env.root(), nullptr) << c.text;
    }
}

// The token text of a syntax error is quoted whole below 75 characters and
// cut to 74 and "..." from there.
TEST_F(LxGrammarTest, SyntaxErrorTokenTextIsCut) {
    // The lengths sit on both sides of the limit: 74 is the longest token quoted whole, 75 is the
    // shortest one cut, and 100 shows that the result no longer grows.
    struct {
        // Number of letters in the token, without the quotes that the message adds.
        int length;
        // The full error text with both quotes. A cut token keeps its closing quote after the
        // dots, so 75 letters give 74 + 3 + 2 = 79 characters.
        std::string expected;
    } cases[] = {
        {74, "\"" + std::string(74, 'z') + "\""},
        {75, "\"" + std::string(74, 'z') + "...\""},
        {100, "\"" + std::string(74, 'z') + "...\""},
    };
    for (const auto& c : cases) {
        // The x is taken as the alias of t, so the long name is one name too many and becomes the
        // reported token. Without the x it would itself be the alias and the statement would be
        // accepted.
        EXPECT_EQ(env.parse("SELECT a FROM t x " + std::string(static_cast<std::size_t>(c.length), 'z')),
                  ERR_SYNTAX_ERROR);
        // The expected side is a std::string, so EXPECT_EQ compares characters here, unlike a
        // comparison of two C strings.
        EXPECT_EQ(env.error().text, c.expected) << c.length;
    }
}

// A scanner error is reported as the scanner found it, with the place.
TEST_F(LxGrammarTest, ScannerErrorIsTakenOver) {
    // The quote opens at offset 26 counted from 0 and has no partner, so the text ends inside the
    // literal. The scanner's own code must come back, not ERR_SYNTAX_ERROR or
    // ERR_INCOMPLETE_STATEMENT.
    EXPECT_EQ(env.parse("SELECT a FROM t WHERE b = 'abc"), ERR_SINGLE_QUOTE_MISSING);
    // The file stored with the error is the scanner's. It would differ if the parser raised the
    // error again under its own place.
    EXPECT_STREQ(env.error().file, LX_SOURCE_FILE);
    // A lower bound is enough: the place may be the opening quote at 26 or any point after it, but
    // not one in the part already read correctly.
    EXPECT_GE(env.state()->errorPos, 26);
    // 2147483648 is one more than the largest signed 32-bit integer, so the scanner refuses it.
    // The grammar uses the same code for its smaller limit of 32767, as in CHAR(40000).
    EXPECT_EQ(env.parse("SELECT 2147483648 FROM t"), ERR_INT_TOO_LARGE);
    // The open double quote takes in the rest of the text, FROM t included, so the missing quote
    // is found before the grammar can miss the FROM.
    EXPECT_EQ(env.parse("SELECT \"abc FROM t"), ERR_DOUBLE_QUOTE_MISSING);
}

// Keywords where the grammar wants a name are retried as names; where the
// keyword itself fits, it keeps its meaning.
TEST_F(LxGrammarTest, KeywordsRetriedAsNames) {
    // A retried keyword prints as a plain name: SET VALUE = 1 gives VALUE, while OID in SET OID =
    // a + 1, which the grammar knows there, stays OID@287. Both readings can occur in one
    // statement: in CREATE TABLE MODE (NAME CHAR(5)) the words MODE and NAME turn into names and
    // CHAR remains a type.
    const TreeCase cases[] = {
        {"SELECT USER, VALUE FROM DATA",
         "(258 (258 (451 [(271 (344 USER 0 0) USER) (271 (344 VALUE 0 0) VALUE)] 0) (316 (451 DATA 0 DATA 0))) 0 0 0)"},
        {"SELECT a FROM t DATA", "(258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 DATA 0))) 0 0 0)"},
        {"SELECT a FROM t SELECT", "(258 (258 (451 (271 (344 a 0 0) a) 0) (316 (451 t 0 SELECT 0))) 0 0 0)"},
        {"UPDATE t SET VALUE = 1", "(263 (451 t 0) 0 (451 VALUE 1) 0)"},
        {"CREATE TABLE MODE (NAME CHAR(5))", "(296 (386 0 (451 MODE 0) (451 NAME (408 5) 0 0 0) 0 0 0))"},
        {"SELECT a FROM t WHERE COLUMNS = 1 AND t.USER = 2",
         "(258 (258 (451 (271 (344 a 0 0) a) 0) [(316 (451 t 0 t 0)) (399 (417 (427 (344 COLUMNS 0 0) 1) (427 (344 USER t 0) 2)))]) 0 0 0)"},
        {"SELECT INCREMENTAL FROM t",
         "(258 (258 (451 (271 (344 INCREMENTAL 0 0) INCREMENTAL) 0) (316 (451 t 0 t 0))) 0 0 0)"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

// The aggregate mark of a select head and the subquery rule of an aggregate's
// condition belong to their own block and condition.
TEST_F(LxGrammarTest, AggregateMarksStayWithTheirBlock) {
    // The HAVING of the first block holds an aggregate, but neither select list does. ASSERT is
    // used because the steps below would follow a null root if the parse failed.
    ASSERT_EQ(env.parse("SELECT a FROM t GROUP BY a HAVING COUNT(*) > 1 UNION SELECT b FROM u"), 0);
    const pn_t* first = pnChild(env.root(), 0);
    // A head with an aggregate in its list has another kind: SELECT COUNT(*) prints 321 where
    // SELECT a prints 451. The COUNT in HAVING comes after the list and must not change the head
    // of its own block.
    EXPECT_EQ(pnChild(first, 0)->kind, PN_ITEM);
    // A further query of a union sits one level deeper than the first: the sibling is the 305 node
    // for UNION, and its child 0 is the block. Only then does child 0 give the head.
    const pn_t* second = pnChild(first->next, 0);
    // Fails if the mark set by the first block's HAVING is still on when the second block is
    // reduced.
    EXPECT_EQ(pnChild(second, 0)->kind, PN_ITEM);

    // The subquery stands in WHERE, outside the brackets of SUM, so the ban on subqueries in an
    // aggregate's condition does not apply. With the IN (SELECT ...) moved inside SUM the same
    // query gives ERR_NOT_ALLOW_SUBQ.
    EXPECT_EQ(env.parse("SELECT a FROM t WHERE x IN (SELECT b FROM u) GROUP BY a HAVING SUM(a, b > 0) > 1"), 0);
}

// Lower-case keywords are keywords only when the session folds them.
TEST_F(LxGrammarTest, KeywordFoldingFollowsTheSession) {
    // Run before the option is changed, to show that the session folds keywords as the test
    // environment sets it up.
    EXPECT_EQ(env.parse("select * from t"), 0);
    // Clears every option bit, folding among them. The setting stays in force for the two parses
    // that follow, so the order of the checks matters.
    env.session()->optionWord = 0;
    EXPECT_EQ(env.parse("SELECT * FROM t"), 0);
    // Unfolded, select is an ordinary name, and no statement starts with a name. The error
    // therefore falls on the very first token and quotes it in the case it was written.
    EXPECT_EQ(env.parse("select * from t"), ERR_SYNTAX_ERROR);
    EXPECT_STREQ(env.error().text, "\"select\"");
}

TEST_F(LxGrammarTest, LineBreaksReadAsBlanks) {
    // The reference text has the same length as the one with line breaks: \r\n is two characters,
    // so two blanks stand after the comma and at the end, and one blank stands for the single \n.
    std::string blanks = tree("SELECT a,  b FROM t WHERE c = 1  ");
    // Covers both kinds of line end, between tokens and after the last one, where a leftover
    // character would be a syntax error.
    EXPECT_EQ(tree("SELECT a,\r\nb FROM t\nWHERE c = 1\r\n"), blanks);
}

// A query root has four child slots; a FOR clause adds the fifth.
TEST_F(LxGrammarTest, QueryRootClass) {
    ASSERT_EQ(env.parse("SELECT a FROM t"), 0);
    // cls is the number of child slots plus one: four slots give 5. The count includes empty
    // slots, since this query uses only the first.
    EXPECT_EQ(env.root()->cls, 5);
    ASSERT_EQ(env.parse("SELECT a FROM t FOR READ ONLY"), 0);
    // READ ONLY leaves the fifth slot empty, yet the slot is there, so cls is 4 + 1 + 1 = 6. That
    // is how such a query differs from one with no FOR clause.
    EXPECT_EQ(env.root()->cls, 6);
    ASSERT_EQ(env.parse("SELECT a FROM t FOR BROWSE"), 0);
    // FOR BROWSE puts a 477 node around the query, so the query root is one level down. It has the
    // fifth slot even when no other FOR clause follows.
    EXPECT_EQ(pnChild(env.root(), 0)->cls, 6);
}

TEST_F(LxGrammarTest, NotWrapsAsOneChildNode) {
    ASSERT_EQ(env.parse("SELECT a FROM t WHERE NOT b = 1"), 0);
    // The path runs from the root to the block, to its FROM clause, by next to the WHERE clause,
    // and to the condition in slot 0, the same steps as in condition().
    const pn_t* cond = pnChild(pnChild(pnChild(env.root(), 0), 1)->next, 0);
    EXPECT_EQ(cond->kind, TK_NOT);
    // One child slot plus one, the same counting as for the query root.
    EXPECT_EQ(cond->cls, 2);
    EXPECT_EQ(cond->length, 0);
    // NOT applies to the whole comparison b = 1, not just to b, so the node below it is the
    // equality.
    EXPECT_EQ(pnChild(cond, 0)->kind, TK_EQ);
}

TEST_F(LxGrammarTest, LeavesCarryTheirTokenPosition) {
    ASSERT_EQ(env.parse("SELECT abc FROM tab"), 0);
    // From the root to the block, to its FROM clause in slot 1, to the table node in slot 0, which
    // prints as (451 tab 0 tab 0).
    const pn_t* table = pnChild(pnChild(pnChild(env.root(), 0), 1), 0);
    // Offsets count from 0: "SELECT " takes 7 characters, "abc " 4 and "FROM " 5, so tab starts at
    // 16.
    EXPECT_EQ(pnChild(table, 0)->position, 16);
    // The table node is built from several parts and matches no single token, so its position
    // stays 0. Code that needs a place in the text has to go down to a leaf.
    EXPECT_EQ(table->position, 0);
}

// The parser stacks grow past their first 700 entries; a nesting deeper than
// the stack limit is refused, never a crash.
TEST_F(LxGrammarTest, DeepNesting) {
    // Each open bracket waits on the stack until its partner is read, so 1000 levels need more
    // than the first 700 entries and force at least one growth in the middle of a parse.
    const std::size_t depth = 1000;
    ASSERT_EQ(env.parse("SELECT " + std::string(depth, '(') + "a" + std::string(depth, ')') + " FROM t"), 0);
    // The block, its head, then the first item, which is the 271 node pairing the expression with
    // its heading.
    const pn_t* item = pnChild(pnChild(pnChild(env.root(), 0), 0), 0);
    // Brackets group but leave no node, so 1000 levels around a give the same tree as a alone. It
    // also shows that the values on the stack survived being moved.
    EXPECT_EQ(lxTreeText(pnChild(item, 0)), "(344 a 0 0)");

    // One entry for each open bracket is already enough to pass the limit, so the test holds
    // whatever else the parser stacks.
    const std::size_t tooDeep = LX_STACK_MAX + 10;
    EXPECT_EQ(env.parse("SELECT " + std::string(tooDeep, '(') + "a" + std::string(tooDeep, ')') + " FROM t"),
              ERR_PARSER_STACK_OVERFLOW);
    // A bracket after WHERE can open a condition or an expression, as in (a = 1 OR b = 2) AND (c)
    // = 3, so the limit is tried on this path too.
    EXPECT_EQ(env.parse("SELECT a FROM t WHERE " + std::string(tooDeep, '(') + "a = 1" + std::string(tooDeep, ')')),
              ERR_PARSER_STACK_OVERFLOW);
}

// Long lists take no stack and keep every element in order.
TEST_F(LxGrammarTest, LongLists) {
    // Many times the 700 entries the stacks start with, so a list rule that kept its elements on
    // the stack would need it to grow far.
    const int count = 50000;
    std::string text = "SELECT a FROM t WHERE x NOT IN (";
    // Builds 0,1,2 and so on, with the comma put before each number but the first. Each element
    // equals its index, so the walk below can check the order by counting.
    for (int i = 0; i < count; ++i) text += (i != 0 ? "," : "") + std::to_string(i);
    ASSERT_EQ(env.parse(text + ")"), 0);
    // x <> 0 AND (x <> 1 AND (...)): walk the right spine.
    const pn_t* n = pnChild(pnChild(pnChild(env.root(), 0), 1)->next, 0);
    // Counts the AND nodes passed and is at the same time the value expected next, since the list
    // starts at 0 and rises by one.
    int seen = 0;
    // Ends at the last comparison, which stands alone on the right with no AND around it. A loop
    // is used so that the depth of the tree costs the test no call stack.
    while (n->kind == TK_AND) {
        // Slot 0 of the AND is the comparison x <> i, and slot 1 of that is the literal.
        EXPECT_EQ(pnInt(pnChild(pnChild(n, 0), 1)), seen);
        ++seen;
        n = pnChild(n, 1);
    }
    // Fifty thousand elements need 49999 ANDs. The walk ends on x <> 49999, and the checks below
    // confirm that nothing was lost or doubled at either end.
    EXPECT_EQ(n->kind, TK_NE);
    EXPECT_EQ(pnInt(pnChild(n, 1)), count - 1);
    EXPECT_EQ(seen, count - 1);
}

// Texts made of random keywords, names, literals and punctuation, and
// mutations of valid statements: every one is accepted or refused with a
// code, and a tree that comes back is well formed.
TEST_F(LxGrammarTest, RandomTextsEndCleanly) {
    // Sound tokens mixed with broken ones. 'open has no closing quote and swallows text up to the
    // next quote, and 99999999999 is past the 32-bit range, so scanner errors turn up among the
    // grammar errors.
    const char* const pieces[] = {"(", ")", ",", ".", "*", "+", "-", "/", "=", "<>", ">=", "<", "?", ";",
                                  ":", "%", "!", "a", "\"q\"", "'s'", "1", "-2", "3.5", "4e1", "'0f'x",
                                  "'1996-12-03'd", "{t '12:00:00'}", "'open", "99999999999"};
    // Accepted statements from several parts of the grammar. A few small edits leave most of the
    // text intact, so the parser gets much deeper than with random words.
    const char* const streams[] = {
        "SELECT a, b FROM t x WHERE a IN (1, 2) AND b > ALL (SELECT c FROM u) ORDER BY 1",
        "CREATE TABLE t (a INT DEFAULT 5 CHECK a > 0, b CHAR(10)) LOCK MODE ROW",
        "UPDATE t SET a = 1 WHERE CURRENT OF c",
        "GRANT UPDATE (a) ON t TO u",
        "INSERT INTO t (a, b) VALUES (1, , NULL)",
    };
    // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated. The
    // texts depend on the order of the draws: one rng() call added or removed changes the ones
    // after it.
    std::mt19937 rng(20240917);
    // Success and the codes the grammar itself raises. A new grammar error has to be added here,
    // or a random text that reaches it will fail the test.
    const int codes[] = {0,
                         ERR_SYNTAX_ERROR,
                         ERR_INCOMPLETE_STATEMENT,
                         ERR_INT_TOO_LARGE,
                         ERR_INV_NULL_DEFAULT,
                         ERR_NOT_ALLOW_SUBQ,
                         ERR_CANT_SPECIFY_COLUMN_PRI,
                         ERR_UPD_SET_TO_AGG_FUNC,
                         ERR_PARSER_STACK_OVERFLOW};
    // Tells expected results from stray ones, so that a return value nobody defined counts as a
    // failure even when the parser does not crash.
    auto known = [&](int rc) {
        for (int c : codes)
            if (rc == c) return true;
        // Both bounds are exclusive: 6001 to 8999 pass.
        return rc > 6000 && rc < 9000;   // scanner errors
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Even rounds build a text from pieces and odd rounds edit a valid statement, 1500 of
        // each.
        if (round % 2 == 0) {
            // Zero to 23 pieces. Zero leaves the text empty, which must end in
            // ERR_INCOMPLETE_STATEMENT like the first row of the error table.
            int n = static_cast<int>(rng() % 24);
            for (int i = 0; i < n; ++i) {
                if (rng() % 2 == 0)
                    text += lxKeywordTable[rng() % LX_KEYWORD_COUNT].text;
                else
                    text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                // The blank keeps neighbours apart as tokens; without it a and 1 would run
                // together into the one name a1.
                text += ' ';
            }
        } else {
            text = streams[rng() % (sizeof streams / sizeof streams[0])];
            // The edits build on each other, so a later one can hit text that an earlier one put
            // in.
            for (int k = 0; k < 3; ++k) {
                // The + 1 lets the position fall just past the last character, where an insert
                // appends. It also keeps the modulus above zero if the text has become empty.
                std::size_t at = rng() % (text.size() + 1);
                // Nothing can be erased at the very end, so that case falls through to an insert.
                // An erase that asks for more characters than remain stops at the end of the text.
                if (rng() % 2 == 0 && at < text.size())
                    text.erase(at, 1 + rng() % 4);
                else
                    text.insert(at, pieces[rng() % (sizeof pieces / sizeof pieces[0])]);
            }
        }
        int rc = env.parse(text);
        // The text is printed with the code, so a failing round can be copied into a table row.
        EXPECT_TRUE(known(rc)) << rc << " " << text;
        // Only an accepted text has a tree. Printing it visits the nodes and their links, so a
        // badly built tree shows up here and not only as an empty string.
        if (rc == 0) {
            EXPECT_FALSE(lxTreeText(env.root()).empty()) << text;
        }
    }
}

}  // namespace
