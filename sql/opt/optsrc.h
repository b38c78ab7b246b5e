// What both planners' join steps need of a block's sources: the table a
// source names, and a guard that puts the planning context's previous
// source table back on every exit of a step.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"
#include "sql/opt/opt.h"

struct OptSourceTableGuard {
    PlanContext* cx;
    SourceEntry* src;
    std::int32_t n;
    ~OptSourceTableGuard() {
        cx->src = src;
        cx->nSrcEntries = n;
    }
};

// The descriptor of the table that source node n (a table, or an alias of
// one) names in the statement's bound sources; null for anything else.
inline TableDesc* optTableOf(SCMD* stmt, qn_t* n) {
    if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<qnAlias*>(n)->node;
    if (n == nullptr || n->nTyp != q_TABLE || stmt->compileArea == nullptr) return nullptr;
    BiBind& b = stmt->compileArea->bi;
    const int k = static_cast<qnTable*>(n)->srcNo;
    if (k < 1 || k > b.sourceCount || k > BI_MAX_SOURCES) return nullptr;
    return b.sources[k - 1].tdesc;
}
