#!/usr/bin/env bash
# Builds the in-process connect with clang and -fsanitize=function and runs
# it: the three entry points' definitions (the request entry and the session
# calls) go into an engine library with the rest of the SQL engine as the
# project built it, the transport's loader and caller into a probe program.
# Exits 77 (skipped) when clang++ is not installed (or not given).
# Usage: run.sh CLANGXX SOURCE_DIR SQLENGINE_A QVNET_A UT_A LIB_DIR
set -u
clangxx=$1 src=$2 sqlengine=$3 qvnet=$4 ut=$5 libdir=$6
if [ -z "$clangxx" ] || ! command -v "$clangxx" >/dev/null 2>&1; then
  echo "no clang++ for this build: skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/fnsanXXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O1 -g -fPIC -I"$src" -fsanitize=function -fno-sanitize-recover=all -w)

compile() { "$clangxx" "${flags[@]}" -c "$src/$1" -o "$work/$2.o"; }
compile sql/sv/svmain.cpp svmain &
compile sql/svi/svisess.cpp svisess &
compile cli/net/netload.cpp netload &
compile cli/net/netmul.cpp netmul &
compile cli/net/netmulcon.cpp netmulcon &
compile cli/net/fnsan/probe.cpp probe &
for job in $(jobs -p); do wait "$job" || { echo "a compile failed"; exit 1; }; done

# The rest of the SQL engine as the project built it, but for the two
# objects that the checked ones replace.
mkdir "$work/eng" && (cd "$work/eng" && ar x "$sqlengine") || exit 1
rm -f "$work/eng/svmain.cpp.o" "$work/eng/svisess.cpp.o"
"$clangxx" -shared -fsanitize=function -o "$work/libfnsaneng.so" "$work/svmain.o" "$work/svisess.o" "$work/eng/"*.o \
  "$qvnet" "$ut" -L"$libdir" -lqveng32 -lqvplat -ldl -Wl,-rpath,"$libdir" || { echo "the engine library did not link"; exit 1; }
"$clangxx" -fsanitize=function -o "$work/probe" "$work/probe.o" "$work/netload.o" "$work/netmul.o" "$work/netmulcon.o" \
  "$qvnet" "$ut" -L"$libdir" -lqvplat -ldl -Wl,-rpath,"$libdir" || { echo "the probe did not link"; exit 1; }
mkdir "$work/db"
"$work/probe" "$work/libfnsaneng.so" "$work/db"
