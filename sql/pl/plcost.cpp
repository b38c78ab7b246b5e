// The cost model: page estimates of temporary results, sort cost, table
// and index scan costs and page reads under a small buffer, from the
// statistics the catalog's descriptors carry. Single-precision arithmetic
// in the order the formulas are written: the planners' near-tie margins
// depend on it. A statistic that would divide by zero (or below) counts as
// missing, so every cost stays finite whatever the catalog holds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/pl/plan.h"
#include "sql/sca/scadesc.h"

namespace {

constexpr float kPageBytes = 3706.0f;
constexpr float kRowWidth = 80.0f;
constexpr float kRowCpu = 0.025f;
constexpr float kScanRows = 11.0f;

std::int32_t i32(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::int16_t i16(const unsigned char* p) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Statistics.

int plNumRow(const TableDesc* t) { return i32(t->tbRow + PL_TBR_NUM_ROW); }
int plNumPage(const TableDesc* t) { return i32(t->tbRow + PL_TBR_NUM_PAGE); }
int plReserve3(const TableDesc* t) { return i32(t->tsRow + PL_TSR_RESERVE3); }
int plIndexCount(const TableDesc* t) { return t->indexes == nullptr ? 0 : scaDescNumIndex(t); }
const IndexDesc* plIndex(const TableDesc* t, int i) {
    if (i < 1 || i > plIndexCount(t)) return nullptr;
    return &t->indexes[i - 1];
}
int plIxNumCol(const IndexDesc* x) {
    const int n = i16(x->row + PL_IXR_NUM_COL);
    return n >= 1 && n <= PL_MAX_KEYS ? n : 0;
}
int plIxUnique(const IndexDesc* x) { return i16(x->row + PL_IXR_UNIQUE); }
int plIxKey(const IndexDesc* x, int j) { return x->row[PL_IXR_KEYS + j]; }
int plIxLevel(const IndexDesc* x) { return i32(x->row + PL_IXR_NUM_LEVEL); }
int plIxLeaf(const IndexDesc* x) { return i32(x->row + PL_IXR_NUM_LEAF); }
int plIxDistKey(const IndexDesc* x) { return i32(x->row + PL_IXR_DIST_KEY); }
int plIxCluster(const IndexDesc* x) { return i32(x->row + PL_IXR_CLSTR_COUNT); }
const ColumnDesc* plColumn(const TableDesc* t, int col) {
    if (t == nullptr || t->cols == nullptr || col < 0 || col >= scaDescNumCol(t)) return nullptr;
    return &t->cols[col];
}
int plColType(const ColumnDesc* c) { return i16(c->row + PL_CLR_SDT); }
int plColLength(const ColumnDesc* c) { return i32(c->row + PL_CLR_LENGTH); }
int plColDistinct(const ColumnDesc* c) { return i32(c->row + PL_CLR_DISTINCT); }
int plColAvgLength(const ColumnDesc* c) { return i32(c->row + PL_CLR_AVG_LENGTH); }
const unsigned char* plColLow(const ColumnDesc* c) { return c->row + PL_CLR_LOW; }
const unsigned char* plColHigh(const ColumnDesc* c) { return c->row + PL_CLR_HIGH; }

// ---------------------------------------------------------------------------
// Formulas.

std::int32_t plTrunc(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

float plPages(const on_t* block, const BitSet* set, float rows, float factor) {
    float w = 0.0f;
    if (block != nullptr && block->width != nullptr) {
        for (int s = 1; s <= block->nSrc && s < ON_SOURCE_SLOTS; ++s)
            if (bsTest(set, s)) w += static_cast<float>(block->width[s]);
    }
    if (w == 0.0f) w = kRowWidth;
    return w * factor * rows / kPageBytes + 1.0f;
}

namespace {

// The engine's sort buffer (its largest block) in pages of row data.
constexpr float kSortBufferPages = 1034096.0f / kPageBytes;

// Passes of a four-way merge over p pages plus reading and writing them,
// with a tenth added.
float sortOfPages(float p) {
    if (p <= 0.0f) return 0.0f;
    return (2.0f * p * std::log(p) / 1.38629f + 2.0f * p) * 1.1f;
}

}  // namespace

float plSortCost(const on_t* block, const BitSet* set, float rows) {
    return sortOfPages(plPages(block, set, rows, 1.0f));
}

bool plFitsSortBuffer(const on_t* block, const BitSet* set, float rows) {
    return plPages(block, set, rows, 1.0f) <= kSortBufferPages;
}

// A result within the sort buffer is sorted in memory and written once:
// no runs are written and merged back, so it pays the writing and reading
// alone, with the tenth added.
float plBufferSortCost(const on_t* block, const BitSet* set, float rows) {
    const float p = plPages(block, set, rows, 1.0f);
    return p <= 0.0f ? 0.0f : 2.0f * p * 1.1f;
}

// The comparisons of a sort, n log2 n, a row's CPU each. Inside the sort
// buffer a comparison of two records is a few dozen instructions where a
// delivered row is hundreds, and no run is read back: a quarter of a row.
// Charged a whole row, the two sorts of a merge join of 10,000 rows each
// were priced at twice a nested loop that probes an index 10,000 times,
// and measured at three quarters of it.
float plSortCpu(float rows, bool inBuffer) {
    const float c = rows * kRowCpu * plSafeLog(rows) / plSafeLog(2.0f);
    return inBuffer ? c * 0.25f : c;
}

float plSafeLog(float x) { return x > 0.0f ? std::log(x) : 0.0f; }

void plTableCost(const TableDesc* t, pl_t* node) {
    const float r3 = static_cast<float>(plReserve3(t));
    const int rows = plNumRow(t);
    const int pages = plNumPage(t);
    if (rows < 0 || pages < 0) {
        node->nRows = 1000.0f;
        node->cs2 = r3 + 100.0f;
    } else if (rows == 0 || pages == 0) {
        node->nRows = 0.0f;
        node->cs2 = r3;
    } else {
        node->nRows = static_cast<float>(rows);
        node->cs2 = static_cast<float>(pages) + r3;
    }
    node->cs3 = (node->nRows + kScanRows) * kRowCpu;
}

float plBufferedReads(float a, float b, float c) {
    if (b >= a) return a;
    if (c > b) return b;
    const float den = b * b / a + b;
    if (!(den > 0.0f)) return b;   // no distinct pages to spread the reads over
    const float r = a * (1.0f - c / den);
    return r > b ? r : b;
}

float plClusterAdjust(float T, float D, float a, float b, float K) {
    if (D >= T) return K;
    const float z = D * D / T + D;
    if (!(z > 0.0f)) return K;
    const float q = 1.0f - a / z;
    if (!(q > 0.0f)) return K;   // too few pages for the adjustment: the count as it stands
    const float w = (K / T) / q;
    const float r = static_cast<float>(plTrunc((1.0f - b / z) * T * w + 0.5f));
    return r < T ? r : T;
}

float plDataPages(float P, float R, float N, float sel) {
    if (sel > 0.99f) return N;
    if (!(N > 0.0f)) return 0.0f;
    const float k = N * sel;
    const float a = N < P ? N : P;
    const float c = (R / N) * k;
    const float r = static_cast<float>(plTrunc(plBufferedReads(a, k, c) + 0.5f));
    return r < N ? r : N;
}

int plIndexOnly(const on_t* block, int source, const IndexDesc* x) {
    if (block == nullptr || block->colUse == nullptr || source < 1 || source > block->nSrc) return false;
    unsigned char flags[ON_COLUSE_ROW];
    std::memcpy(flags, block->colUse + static_cast<std::size_t>(source - 1) * ON_COLUSE_ROW, sizeof flags);
    const int n = plIxNumCol(x);
    for (int j = 0; j < n; ++j) {
        const int c = plIxKey(x, j) & 0x7F;
        if (c < ON_COLUSE_ROW) flags[c] = 0;
    }
    for (unsigned char f : flags)
        if (f != 0) return false;
    return true;
}

void plIndexCost(const on_t* block, const TableDesc* t, int source, const IndexDesc* x, pl_t* node) {
    const bool only = plIndexOnly(block, source, x) != 0;
    float rows, pages;
    const int nr = plNumRow(t), np = plNumPage(t);
    if (nr < 0 || np < 0) {
        rows = 1000.0f;
        pages = 100.0f;
    } else if (nr == 0 || np == 0) {
        node->nRows = 0.0f;
        node->cs2 = 2.0f;
        node->cs3 = 0.0f;
        return;
    } else {
        rows = static_cast<float>(nr);
        pages = static_cast<float>(np);
    }
    float levels = 1.0f, leaves = 7.0f, dist = 100.0f, clustering = 500.0f;
    if (plIxLeaf(x) >= 0) {
        levels = static_cast<float>(plIxLevel(x));
        leaves = static_cast<float>(plIxLeaf(x));
        // A key count or clustering count of 0 or below would divide by 0:
        // it counts as never gathered.
        dist = plIxDistKey(x) > 0 ? static_cast<float>(plIxDistKey(x)) : 100.0f;
        clustering = plIxCluster(x) > 0 ? static_cast<float>(plIxCluster(x)) : 500.0f;
    }
    clustering = plClusterAdjust(rows, pages, 16.0f, 16.0f, clustering);
    const int numCol = plIxNumCol(x);
    if (node->nEq == numCol && plIxUnique(x) != 0) {
        const float probe = levels + 1.0f;
        node->nRows = 1.0f;
        node->cs2 = probe + (only ? 0.0f : 1.0f);
        node->ixPages = static_cast<std::uint16_t>(std::min(std::max(plTrunc(probe), 0), 65535));
    } else {
        float sel = selKeyPrefix(dist, static_cast<float>(numCol), static_cast<float>(node->nEq));
        const fa_t* fa = block != nullptr ? block->faArr : nullptr;
        auto factor = [&](int slot) -> const fa_t* {
            if (fa == nullptr || slot < 1 || slot > PL_KEY_SLOTS) return nullptr;
            const int f = node->ixCol[slot];
            return f >= 1 && f <= ON_MAX_FACTORS ? &fa[f] : nullptr;
        };
        if (node->nFac == node->nEq + 1) {
            if (const fa_t* f = factor(node->nFac)) sel *= f->lSel;
        } else if (node->nFac == node->nEq + 2) {
            const fa_t* a = factor(node->nFac - 1);
            const fa_t* b = factor(node->nFac);
            if (a != nullptr && b != nullptr) sel *= selRangePair(t, a, b);
        }
        node->nRows = static_cast<float>(plTrunc(rows * sel + 0.5f));
        const float probe = static_cast<float>(plTrunc(leaves * sel + 1.0f + levels));
        const float data =
            only ? 0.0f : plDataPages(static_cast<float>(plTrunc(node->nRows)), pages, clustering, sel);
        node->cs2 = probe + data;
        node->ixPages = static_cast<std::uint16_t>(std::min(std::max(plTrunc(probe), 0), 65535));
    }
    node->cs3 = (node->nRows + kScanRows) * kRowCpu;
}

float nplPages(PlanContext* cx, const PlColList* list, float rows, float factor) {
    float w = 0.0f;
    if (list != nullptr && cx != nullptr && cx->src != nullptr) {
        for (int i = 0; i < list->count; ++i) {
            const int s = static_cast<int>(list->items[i] >> 16);
            const int c = static_cast<int>(list->items[i] & 0xFFFF);
            if (s < 1 || s > ON_MAX_SOURCES) continue;
            const SourceEntry& e = cx->src[s];
            if (e.kind == 0) {
                w += 8.0f;
                continue;
            }
            const ColumnDesc* cd = plColumn(static_cast<const TableDesc*>(e.ptr), c);
            if (cd == nullptr) continue;
            w += static_cast<float>(plColAvgLength(cd) >= 1 ? plColAvgLength(cd) : plColLength(cd));
        }
    }
    if (w <= 0.0f) w = kRowWidth;
    return rows * factor * w / kPageBytes + 1.0f;
}

float nplSortCost(PlanContext* cx, const PlColList* list, float rows) {
    return sortOfPages(nplPages(cx, list, rows, 1.0f));
}
