#!/usr/bin/env bash
# The data module's throughput over loopback Redis, beside a pass-through reference that takes the
# same messages from the same Redis and republishes them unchanged.
#
#   bench/apmfeed_throughput.sh [-b build] [-m plain|enciphered] [-n messages] [-r "rate rate ..."]
#                               [-a "rate rate ..."]
#
# For each rate (messages per second, 50 transactions of about 1.3 KiB each per message) it
# publishes the messages on "StreamRawAMData" and counts what comes out: rows on
# "am_monitor_data" for apmfeed, messages on "RelayOut" for the reference. A run is lossless
# when everything arrived and Redis disconnected no subscriber for its output buffer. Reported
# per run: delivered rate, apmfeed's CPU seconds per 100,000 transactions and its peak RSS.
# -a gives apmfeed its own rates (default: those of -r), as its limit lies below the reference's.
# Uses the modules' fixed port 5005, which must be free.
set -euo pipefail

build=build
mode=plain
messages=2000
rates="500 1000 2000 3000 4000"
feed_rates=""
while getopts "b:m:n:r:a:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    m) mode=$OPTARG ;;
    n) messages=$OPTARG ;;
    r) rates=$OPTARG ;;
    a) feed_rates=$OPTARG ;;
    *) exit 2 ;;
  esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
loadgen=$build/bin/apm-loadgen
apmfeed=$build/bin/apmfeed
batch=50
crypto=()
[[ $mode == plain ]] && crypto=(-crypto=OPENBUS_482)

# shellcheck source=bench/private_bus.sh
source "$source_dir/bench/private_bus.sh"

peak_rss_kib() {
  awk '/VmHWM/ {print $2}' "/proc/$1/status"
}

run() { # name rate counter-args...
  local name=$1 rate=$2
  shift 2
  local before_drops
  before_drops=$(disconnections)
  "$loadgen" -mode=count -port=5005 -idle=5 "$@" >count.out 2>/dev/null &
  local counter=$!
  sleep 0.5
  local cpu_before=0
  [[ $name == apmfeed ]] && cpu_before=$(cpu_seconds "$feed_pid")
  "$loadgen" -mode=publish -port=5005 -count="$messages" -batch=$batch -rate="$rate" -pool=64 "${crypto[@]}" >publish.out
  wait "$counter" || true
  local drops=$(($(disconnections) - before_drops))
  local counted
  counted=$(cat count.out)
  if [[ $name == apmfeed ]]; then
    local cpu
    cpu=$(awk -v a="$cpu_before" -v b="$(cpu_seconds "$feed_pid")" 'BEGIN {print b - a}')
    local rows
    rows=$(sed -n 's/.* rows=\([0-9]*\).*/\1/p' <<<"$counted")
    printf '%-9s rate=%-6s %s | cpu_s=%.2f cpu_s_per_100k_tx=%.3f us_per_tx=%.2f peak_rss_mib=%.1f dropped_subscribers=%s\n' \
      "$name" "$rate" "$counted" "$cpu" "$(awk -v c="$cpu" -v r="$rows" 'BEGIN {print r ? c * 100000 / r : 0}')" \
      "$(awk -v c="$cpu" -v r="$rows" 'BEGIN {print r ? c * 1e6 / r : 0}')" \
      "$(awk -v k="$(peak_rss_kib "$feed_pid")" 'BEGIN {print k / 1024}')" "$drops"
  else
    printf '%-9s rate=%-6s %s | dropped_subscribers=%s\n' "$name" "$rate" "$counted" "$drops"
  fi
  echo "          $(cat publish.out)"
}

echo "mode=$mode messages_per_run=$messages transactions_per_message=$batch"
"$loadgen" -mode=relay -port=5005 -to=RelayOut "${crypto[@]}" 2>relay.err &
relay_pid=$!
pids+=("$relay_pid")
sleep 1
for rate in $rates; do run reference "$rate" -channel=RelayOut -expect="$messages"; done
kill "$relay_pid"

"$apmfeed" "${crypto[@]}" >apmfeed.out 2>&1 &
feed_pid=$!
pids+=("$feed_pid")
sleep 1
for rate in ${feed_rates:-$rates}; do run apmfeed "$rate" -channel=am_monitor_data -rows -expect=$((messages * batch)); done
