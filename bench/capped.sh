#!/usr/bin/env bash
# Runs a command and stops it once it writes or holds far more than it should, so that a tool
# that copies every image into every file cannot fill the disk (or, on a tmpfs, the memory), nor
# one that holds every copy in memory take the machine's.
#
#   usage: bench/capped.sh OUT_MB MEM_MB COMMAND...
#
# Exits with COMMAND's status; with 99 when COMMAND was stopped (SIGTERM) because the files
# under the working directory passed OUT_MB megabytes, with 98 when its resident memory passed
# MEM_MB megabytes (a line on standard error says which). A watcher in the background looks five
# times a second; what this adds to COMMAND's time is the start of one shell.
set -u
out_limit=${1:?usage: capped.sh OUT_MB MEM_MB COMMAND...}
mem_limit=${2:?usage: capped.sh OUT_MB MEM_MB COMMAND...}
shift 2
"$@" &
pid=$!
(
  exec > /dev/null 2>&1
  while sleep 0.2; do
    size=$(du -sm . | cut -f1)
    rss=$(awk '$1 == "VmRSS:" {print int($2 / 1024)}' "/proc/$pid/status")
    if [ "${size:-0}" -gt "$out_limit" ]; then
      kill -TERM "$pid"
      exit 99
    elif [ "${rss:-0}" -gt "$mem_limit" ]; then
      kill -TERM "$pid"
      exit 98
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
case $stopped in
  99) echo "capped.sh: stopped after writing more than $out_limit MB" >&2 ;;
  98) echo "capped.sh: stopped when holding more than $mem_limit MB of memory" >&2 ;;
  *) exit "$rc" ;;
esac
exit "$stopped"
