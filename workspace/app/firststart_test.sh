#!/usr/bin/env bash
# The program's first start on an empty Windows directory: it exits 0 and
# leaves the database's section (DB_USRFO = 1), the database files and the
# file-object folder (mode 0700). A second start creates nothing more.
set -u
prog=$1
dir=$(mktemp -d /tmp/tsw-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
export QV_WINDIR=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run
mkdir -m 700 "$dir/run"
fail() { echo "FAIL: $*"; echo "--- qvconfig.ini"; cat "$dir/qvconfig.ini" 2>/dev/null; ls -la "$dir"; exit 1; }

timeout 30 "$prog" --quit-after-start || fail "first start exited with $?"
grep -q '^\[ochrel\]' "$dir/qvconfig.ini" || fail "no section [ochrel]"
grep -q '^DB_USRFO = 1$' "$dir/qvconfig.ini" || fail "no DB_USRFO = 1"
grep -q "^DB_DBDIR = $dir\$" "$dir/qvconfig.ini" || fail "DB_DBDIR is not the Windows directory"
grep -q "^DB_FODIR = $dir/folder\$" "$dir/qvconfig.ini" || fail "DB_FODIR is not its folder"
grep -q '^DB_SECUR' "$dir/qvconfig.ini" && fail "the program wrote DB_SECUR"
[[ -d $dir/folder ]] || fail "no file-object folder"
[[ $(stat -c %a "$dir/folder") == 700 ]] || fail "the folder is not private"
ls "$dir" | grep -qi '^ochrel\.db$' || fail "no data file"
ls "$dir" | grep -qi '^ochrel\.bb$' || fail "no blob file"

before=$(cd "$dir" && find . -path ./config -prune -o -path ./run -prune -o -print | sort; md5sum qvconfig.ini)
timeout 30 "$prog" --quit-after-start || fail "second start exited with $?"
after=$(cd "$dir" && find . -path ./config -prune -o -path ./run -prune -o -print | sort; md5sum qvconfig.ini)
[[ $before == "$after" ]] || fail "the second start created or changed files: $(diff <(echo "$before") <(echo "$after"))"
[[ $(grep -c '^\[ochrel\]' "$dir/qvconfig.ini") == 1 ]] || fail "the section was written twice"
# A damaged data file: the start offers the repair wizard, a modal dialog
# of the start-up; SIGTERM then still ends the program, exit 0.
db=$(ls "$dir" | grep -i '^ochrel\.db$')
truncate -s 1000 "$dir/$db"
"$prog" >"$dir/damaged.log" 2>&1 & pid=$!
sleep 2
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "SIGTERM under the repair wizard did not end the program"; fi
wait "$pid" || fail "SIGTERM under the repair wizard ended the program with $?"
echo "first start and second start as expected"
