// Projection maps, the run-time source and target-column counters and the
// factor predicate builder shared by the generators.
#include "sql/cg/cgmap.h"

#include <cstring>

#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qtnode.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/uttrace.h"

namespace {

constexpr const char* kSource = "sql/cg/cgutil";

// Walks from the head, so the newest entry of a pair hides older ones: after (1,2) was added at
// (5,1) and later at (7,4), the answer is the (7,4) entry. A null map counts as empty, and outer
// maps are not searched.
ProjectionMapEntry* find(const ProjectionMap* map, int source, int column) {
    for (ProjectionMapEntry* e = map != nullptr ? map->head : nullptr; e != nullptr; e = e->next)
        if (e->source == source && e->column == column) return e;
    return nullptr;
}

// Query-level and run-time numbers are bytes in the map.
void checkByte(SCMD* st, int v, int line, int v2 = 0) {
    // The entry fields are 8 bits wide, so 256 would be stored as 0 and name another row; 255
    // still passes, while 256 and -1 are refused. v2 is the other half of the pair and only serves
    // the error record.
    if (v < 0 || v > CG_RT_MAX) cgFail(st, kSource, line, ERR_SQL_UNIMPLEMENT, v, v2);
}

}  // namespace

// The error is recorded before the raise, so whoever catches it finds the code and values on the
// statement. Callers rely on this never returning and write no code path after it.
void cgFail(SCMD* st, const char* source, int line, int code, int v1, int v2, int v3) {
    svSetError(st, nullptr, code, line, source, v1, v2, v3);
    svRaiseError(st, code);
}

// The mark decides which chain the memory joins: the generators here pass st->tmhp for
// compile-time structures and st->exhp for what the executor reads.
void* cgAlloc(SCMD* st, std::size_t size, HeapCmdList** mark, const char* source, int line) {
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, mark);
    if (rc != 0) cgFail(st, source, line, ERR_OUT_OF_MEMORY, static_cast<int>(size), rc);
    return p;
}

// The memory is zero-filled, so a new map is empty and has no outer map until the caller links
// one.
void cgNewProjMap(SCMD* st, ProjectionMap** map) {
    *map = static_cast<ProjectionMap*>(cgAlloc(st, sizeof(ProjectionMap), &st->tmhp, kSource, __LINE__));
}

void cgMapAdd(SCMD* st, ProjectionMap* map, int source, int column, int rtSource, int rtColumn) {
    // All four numbers are checked before anything is allocated or linked, so a refused add leaves
    // the map as it was.
    checkByte(st, source, __LINE__, column);
    checkByte(st, column, __LINE__, source);
    checkByte(st, rtSource, __LINE__, rtColumn);
    checkByte(st, rtColumn, __LINE__, rtSource);
    auto* e = static_cast<ProjectionMapEntry*>(cgAlloc(st, sizeof(ProjectionMapEntry), &st->tmhp, kSource, __LINE__));
    e->source = static_cast<std::uint8_t>(source);
    e->column = static_cast<std::uint8_t>(column);
    e->rtSource = static_cast<std::uint8_t>(rtSource);
    e->rtColumn = static_cast<std::uint8_t>(rtColumn);
    // Duplicates are not looked for. An older entry of the same pair stays in the list:
    // cgMapLookup no longer reaches it, but cgMapReverse still finds it by its old run-time
    // position.
    e->next = map->head;
    map->head = e;
}

void cgMapLookup(SCMD* st, const ProjectionMap* map, int source, int column, int* rtSource, int* rtColumn) {
    const ProjectionMapEntry* e = find(map, source, column);
    // A miss raises before rtSource and rtColumn are written, so the caller's variables keep their
    // old values. Where a miss is a normal case, cgMapHas asks without raising.
    if (e == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, source, column);
    *rtSource = e->rtSource;
    *rtColumn = e->rtColumn;
}

int cgMapHas(const ProjectionMap* map, int source, int column) { return find(map, source, column) != nullptr ? 1 : 0; }

ProjectionMapEntry* cgMapReverse(SCMD* st, ProjectionMap* map, int rtSource, int rtColumn, int* source, int* column) {
    for (ProjectionMapEntry* e = map != nullptr ? map->head : nullptr; e != nullptr; e = e->next) {
        if (e->rtSource == rtSource && e->rtColumn == rtColumn) {
            // Either output may be null when the caller wants only the entry.
            if (source != nullptr) *source = e->source;
            if (column != nullptr) *column = e->column;
            return e;
        }
    }
    cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, rtSource, rtColumn);
}

void cgMapUpdate(SCMD* st, ProjectionMap* map, int source, int column, int rtSource, int rtColumn) {
    ProjectionMapEntry* e = find(map, source, column);
    if (e == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, source, column, rtColumn);
    // Both numbers are checked before either field is written, so a refusal cannot leave half of a
    // new position in the entry. The entry keeps its place in the list, unlike a second cgMapAdd,
    // which would put a new one in front.
    checkByte(st, rtSource, __LINE__, rtColumn);
    checkByte(st, rtColumn, __LINE__, rtSource);
    e->rtSource = static_cast<std::uint8_t>(rtSource);
    e->rtColumn = static_cast<std::uint8_t>(rtColumn);
}

void cgMapCopy(SCMD* st, const ProjectionMap* map, ProjectionMap** copy) {
    cgNewProjMap(st, copy);
    for (const ProjectionMapEntry* e = map != nullptr ? map->head : nullptr; e != nullptr; e = e->next)
        cgMapAdd(st, *copy, e->source, e->column, e->rtSource, e->rtColumn);
    // The entries went on newest first: turn the list round.
    ProjectionMapEntry* prev = nullptr;
    // With columns 3, 2, 1 in the source list, the adds above leave 1, 2, 3, and this loop
    // restores 3, 2, 1. The order matters because find takes the first match: unreversed, the copy
    // would answer with the oldest duplicate.
    for (ProjectionMapEntry* e = (*copy)->head; e != nullptr;) {
        ProjectionMapEntry* next = e->next;
        e->next = prev;
        prev = e;
        e = next;
    }
    (*copy)->head = prev;
}

void cgMapDump(const ProjectionMap* map) {
    // Each round prints one map and moves to its outer map. A null map prints only its address
    // line.
    for (;;) {
        utTrace("prjmap ==> [%llx]\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(map)));
        if (map == nullptr) return;
        utTrace("head = [%llx]\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(map->head)));
        int i = 0;
        for (const ProjectionMapEntry* e = map->head; e != nullptr; e = e->next, ++i)
            utTrace("  [%d] (%d/%d), (%d/%d) \n", i, e->source, e->column, e->rtSource, e->rtColumn);
        utTrace("outer = [%llx]\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(map->outer)));
        if (map->outer == nullptr) return;
        map = map->outer;
    }
}

int cgNewSource(SCMD* st) {
    CompileArea* ca = st->compileArea;
    // Tested before the increment, so a refused call leaves the count at 255. The first number
    // given out is 1, which leaves source 0 free for the target row that cgKeyExpr refers to.
    if (ca->sourceCount >= CG_RT_MAX) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, ca->sourceCount + 1);
    return ++ca->sourceCount;
}

int cgAddTargetType(SCMD* st, std::uint16_t typeCode) {
    CompileArea* ca = st->compileArea;
    if (ca->targetCount >= CG_RT_MAX) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, ca->targetCount + 1);
    // The array grows 16, 32, 64 and so on up to 256, which covers the 255 columns allowed above.
    // The old array is not released here; it stays on the st->tmhp chain.
    if (ca->targetCount >= ca->targetCapacity) {
        const int cap = ca->targetCapacity == 0 ? 16 : 2 * ca->targetCapacity;
        auto* grown = static_cast<std::uint16_t*>(
            cgAlloc(st, sizeof(std::uint16_t) * static_cast<std::size_t>(cap), &st->tmhp, kSource, __LINE__));
        if (ca->targetCount > 0) std::memcpy(grown, ca->targetTypes, sizeof(std::uint16_t) * static_cast<std::size_t>(ca->targetCount));
        ca->targetTypes = grown;
        ca->targetCapacity = static_cast<std::int16_t>(cap);
    }
    // The slot counts from 0 and the answer from 1: the first type goes into targetTypes[0] and is
    // column 1.
    ca->targetTypes[ca->targetCount] = typeCode;
    return ++ca->targetCount;
}

void cgBuildFactorPred(SCMD* st, on_t* on, const BitSet* set, qn_t** pred) {
    *pred = nullptr;
    if (on == nullptr || on->faArr == nullptr) return;
    Pool work{};
    qn_t* acc = nullptr;
    int rc = 0;
    // Factor numbers start at 1 and are also the bit numbers in set.
    for (int i = 1; i < ON_FACTOR_SLOTS && rc == 0; ++i) {
        fa_t& f = on->faArr[i];
        // Ranges the LIKE rule made serve the keys only; the LIKE itself is tested.
        if (f.faExp == nullptr || f.likeMark == 2) continue;
        if (bsTest(set, i) == 0) continue;
        qn_t* e = nullptr;
        // The copy keeps the factor itself unexpanded, and cgScanPred still needs its q_IN form to
        // build key terms.
        rc = qtDupTree(st, &e, f.faExp);
        if (rc == 0) rc = utPredExpandIn(&e, &work);
        if (rc != 0) break;
        if (acc == nullptr) {
            acc = e;
        } else {
            // The chain grows to the left: factors 1, 3 and 4 become (1 AND 3) AND 4.
            acc = utPredNode(q_AND, acc, e, &work);
            if (acc == nullptr) rc = ERR_OUT_OF_MEMORY;
        }
    }
    // The AND nodes live in the work pool, so the finished tree is copied out before the pool is
    // freed.
    if (rc == 0 && acc != nullptr) rc = qtDupTree(st, pred, acc);
    // Freed ahead of the raise below, which would otherwise skip it.
    utPoolFree(work.head);
    if (rc != 0) cgFail(st, kSource, __LINE__, rc);
}
