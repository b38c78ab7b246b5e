#!/bin/bash
# Instructions per operation of every SQL workload, the engine's SQL against
# SQLite (WAL/FULL), counted by callgrind, which does not move with the
# machine's load as times do. Runs tessarin-bench under callgrind; the bench
# dumps each workload's count on its own (see runSqlSide), and this script
# divides by the workload's operations and prints one line per workload.
#
#   bench/callgrind.sh [bench options]      e.g. bench/callgrind.sh --rows 20000
#
# The sizes below keep a run to some minutes; later options replace them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH:-$here/build-bench/bench/tessarin-bench}
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
[ -x "$bench" ] || { echo "callgrind.sh: build $bench first (make bench)" >&2; exit 1; }
out=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-callgrind.XXXXXX")
[ -n "${KEEP_CALLGRIND:-}" ] || trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.%p" --dump-instr=no --dump-line=no \
    "$bench" --no-engine --rows 20000 --lookups 5000 --scans 2 --join-rows 10000 --small-rows 10000 \
    --like-rows 100000 --big-rows 1000000 --long-values 100 "$@" >"$out/bench.txt" 2>"$out/valgrind.txt" ||
    { tail -20 "$out/valgrind.txt" >&2; exit 1; }
# Each dump: "desc: Trigger: Client Request: bench|system|workload|ops" and
# its "summary:" (or "totals:") line of instructions.
for f in $(ls -v "$out"/cg.*); do
    awk '/^desc: Trigger: Client Request: bench\|/ { sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
         /^totals:/ { if (name != "") { print name "|" $2; name = "" } }' "$f"
done | awk -F'|' '
    { key = $3; ops[key] = $4; ir[$2, key] = $5; if (!(key in seen)) { seen[key] = 1; order[n++] = key } }
    END {
        printf "%-34s %10s %14s %14s %7s\n", "workload", "operations", "Tessarin Ir/op", "WAL-F Ir/op", "ratio"
        for (i = 0; i < n; ++i) {
            k = order[i]; o = ops[k] > 0 ? ops[k] : 1
            t = ir["tessarin", k]; w = ir["sqlite-walf", k]
            if (t == "" || w == "") { printf "%-34s %10d %14s %14s %7s\n", k, o, (t == "" ? "-" : t / o), (w == "" ? "-" : w / o), "-"; continue }
            printf "%-34s %10d %14.0f %14.0f %7.2f\n", k, o, t / o, w / o, (w > 0 ? t / w : 0)
        }
    }'
