# shellcheck shell=bash
# Sourced, not run: stopping one recorded process by its pid alone, for the scripts that
# start daemons and test servers (scripts/ceph-s3.sh, scripts/two-hosts.sh,
# scripts/ceph-vault-test.sh).
#
# A process is recorded as its pid and its start time (field 22 of /proc/PID/stat), so a
# pid the kernel has handed to another process meanwhile is never signalled: the caller's
# LIVE function (live_pid NAME in both scripts) prints the pid only while that very
# process runs, and is asked again before each signal and after each wait.

# Start time and state (R, S, Z, ...) of a process; nothing when it is gone.
start_time() { [ -r "/proc/$1/stat" ] && sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $20}'; }
proc_state() { [ -r "/proc/$1/stat" ] && sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $1}'; }

# stop_by_pid NAME SECONDS LIVE: SIGTERM to the process LIVE NAME prints, SIGKILL when it
# still runs after SECONDS, then up to 5 s more. Prints "stopped NAME (pid N)" (with
# "with SIGKILL after SECONDS s" when it took that); nothing when it was not running.
# Returns 1 when the process survived SIGKILL, with the reason in stop_error (the caller
# decides whether that ends it); 0 otherwise.
stop_by_pid() {
  local name=$1 seconds=$2 live=$3 pid i
  pid=$("$live" "$name") || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < seconds * 10; i++)); do
    "$live" "$name" >/dev/null || break
    sleep 0.1
  done
  if ! "$live" "$name" >/dev/null; then
    echo "stopped $name (pid $pid)"
    return 0
  fi
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    "$live" "$name" >/dev/null || break
    sleep 0.1
  done
  if "$live" "$name" >/dev/null; then
    # shellcheck disable=SC2034 # read by the caller
    stop_error="$name (pid $pid) survived SIGKILL"
    return 1
  fi
  echo "stopped $name (pid $pid) with SIGKILL after $seconds s"
}
