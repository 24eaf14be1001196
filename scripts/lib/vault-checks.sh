# shellcheck shell=bash
# Sourced, not run: the checks the end-to-end scripts of a whole vault share
# (scripts/network-test.sh, scripts/ceph-vault-test.sh): PASS/FAIL lines, files of
# random bytes, put and get through vvs with every byte compared, and waiting for a vvs
# run in the background.
#
# The sourcing script defines client (vvs with its settings, in the foreground) and sets
# client_pid for wait_client; failures counts the FAIL lines.

failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
note() { echo "      $*"; }
now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
within() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(t <= b) }'; }

make_file() { head -c "$2" /dev/urandom >"$1"; }

# The URLs of a put's output (its receipt lines left out).
urls_of() { awk -F'\t' '$1 != "receipt" { print $1 }' "$1"; }
# put FILES into LIST (url, store, size, file, vault path, then the receipts); a PASS line
# when every file was stored.
put_files() { # WHAT LIST PUT-OPTIONS... -- FILES...
  local what=$1 list=$2 options=()
  shift 2
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  # --always: each step sends its files, also those an earlier step stored unchanged;
  # --receipts: the stores' receipts follow the files, for checks of what a store holds.
  if client put --always --receipts "${options[@]}" "$@" >"$list" 2>"$list.err" &&
    [ "$(urls_of "$list" | wc -l)" = $# ]; then
    pass "put $what: $# files"
  else
    fail "put $what: $(head -c 600 "$list.err")"
    return 1
  fi
}
# get the URLs of LIST into DIR and compare every file with what was sent.
get_and_compare() { # WHAT LIST DIR GET-OPTIONS...
  local what=$1 list=$2 dir=$3
  shift 3
  local urls=()
  mapfile -t urls < <(urls_of "$list")
  if [ ${#urls[@]} = 0 ]; then
    fail "get $what: nothing to fetch (the put failed)"
    return 1
  fi
  if ! client get "$@" --to "$dir" "${urls[@]}" >"$dir.out" 2>"$dir.err"; then
    fail "get $what: $(head -c 600 "$dir.err")"
    return 1
  fi
  local file same=0 total=0
  while IFS=$'\t' read -r _ _ _ file _; do
    total=$((total + 1))
    cmp -s "$file" "$dir/$(basename "$file")" && same=$((same + 1))
  done < <(awk -F'\t' '$1 != "receipt"' "$list")
  if [ "$same" = "$total" ]; then
    pass "get $what: $same of $total files byte for byte"
  else
    fail "get $what: only $same of $total files byte for byte"
  fi
}

# Waits at most SECONDS for the background client; sets client_status (124: still ran,
# and was killed).
# shellcheck disable=SC2154,SC2034 # client_pid is set, client_status read, by the caller
wait_client() { # SECONDS
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$client_pid" 2>/dev/null; then
    kill -KILL "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_status=124
  else
    set +e
    wait "$client_pid"
    client_status=$?
    set -e
  fi
}
