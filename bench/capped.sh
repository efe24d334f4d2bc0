#!/usr/bin/env bash
# Runs a command and stops it once the files under the working directory pass a size, so that a
# tool that writes far more than it should cannot fill the disk (or, on a tmpfs, the memory).
#
#   usage: bench/capped.sh MB COMMAND...
#
# Exits with COMMAND's status, or with 99 (and a line on standard error) when COMMAND was
# stopped (SIGTERM) for writing more than MB megabytes. A watcher in the background looks at
# the size five times a second; what this adds to COMMAND's time is the start of one shell.
set -u
limit=${1:?usage: capped.sh MB COMMAND...}
shift
"$@" &
pid=$!
(
  exec > /dev/null 2>&1
  while sleep 0.2; do
    size=$(du -sm . | cut -f1)
    if [ "${size:-0}" -gt "$limit" ]; then
      kill -TERM "$pid"
      exit 99
    fi
  done
) &
watcher=$!
# A command started in the background ignores Ctrl+C: pass it on as SIGTERM. (Set after the
# watcher starts, which then keeps the default action and ends at once when told to.)
trap 'kill -TERM "$pid" 2> /dev/null' INT TERM HUP
while :; do
  rc=0
  wait "$pid" || rc=$?
  kill -0 "$pid" 2> /dev/null || break # not a signal that woke the wait: the command ended
done
kill "$watcher" 2> /dev/null
stopped=0
wait "$watcher" 2> /dev/null || stopped=$?
if [ "$stopped" -eq 99 ]; then
  echo "capped.sh: stopped after writing more than $limit MB" >&2
  exit 99
fi
exit "$rc"
