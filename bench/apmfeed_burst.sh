#!/usr/bin/env bash
# A burst through the data module beside two references, in one run:
#
#   raw      the burst as Redis delivers it to a compiled subscriber (the load generator counting
#            the messages of "RawAMData"): the ceiling of one delivery
#   relay    the pass-through relay (the load generator taking "RawAMData" and republishing every
#            message unchanged on "RelayOut"), counted there: one delivery in and one out, the
#            module's own road without its work; its CPU per transaction is what taking a message
#            in and sending it out again costs at the least
#   apmfeed  every binary given with -f in turn (the current build's by default; give an older
#            build's binary too for before/after figures): the rows counted on "am_monitor_data"
#
# The burst: `messages` stream envelopes of 50 transactions (about 1.5 KiB each) published on
# "RawAMData" as fast as a pipelined client can. The private Redis has its pub/sub output limits
# lifted, so a slow subscriber makes Redis buffer the burst rather than drop the subscriber.
# Each line gives the delivered rate, the ratio to the raw delivery of the same run, and for
# apmfeed its CPU per transaction (utime + stime from /proc, over the burst), the share of a
# core it used while the burst drained, its peak RSS and whether anything was lost, and below it
# the CPU time of each of its pipeline's threads. Redis, apmfeed and the counting subscriber are
# pinned to -c, the publisher to -p.
#
#   bench/apmfeed_burst.sh [-b build-bench] [-f "apmfeed apmfeed ..."] [-n messages] [-c cpus]
#                          [-p cpu] [-r rounds] [-w]
#
# With -r the binaries run that many rounds, taking turns (a b a b ...), and a last line per
# binary gives the medians: on a shared machine single runs vary with what else runs.
#
# With -w each apmfeed process first takes a burst that is not measured, so that its heap, spare
# buffers and name store have grown as in a module that has run for a while; by default the first
# burst of a fresh process is measured, growth included.
#
# The bus runs plain (-crypto=OPENBUS_482), as the module's own publications on "RawAMData" are.
#
# Uses the modules' fixed port 5005, which must be free: run it in its own network namespace,
#   unshare -rn sh -c 'ip link set lo up; bench/apmfeed_burst.sh -b build-bench'
set -euo pipefail

build=build-bench
feeds=""
messages=2000
cpus=12-13
publisher_cpu=14
rounds=1
warm=no
while getopts "b:f:n:c:p:r:w" opt; do
  case $opt in
    b) build=$OPTARG ;;
    f) feeds=$OPTARG ;;
    n) messages=$OPTARG ;;
    c) cpus=$OPTARG ;;
    p) publisher_cpu=$OPTARG ;;
    r) rounds=$OPTARG ;;
    w) warm=yes ;;
    *) exit 2 ;;
  esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
loadgen=$build/bin/apm-loadgen
feed_binaries=()
for feed in ${feeds:-$build/bin/apmfeed}; do feed_binaries+=("$(realpath "$feed")"); done
batch=50
crypto=(-crypto=OPENBUS_482)

redis_cpus=$cpus
redis_args=(--client-output-buffer-limit "pubsub 0 0 0")
# shellcheck source=bench/private_bus.sh
source "$source_dir/bench/private_bus.sh"

field() { # name text: the value of name=value in a summary line
  sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"
}
calc() { awk "BEGIN {print $1}"; }
subscribers() { redis-cli -p 5005 pubsub numsub "$1" | sed -n 2p; }
wait_subscribed() { # channel
  until [[ $(subscribers "$1") -ge 1 ]]; do sleep 0.05; done
}
peak_rss_mib() { awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# Starts the counter on `channel` and waits until it listens; sets $counter.
start_counter() { # channel counter-args...
  local channel=$1
  shift
  taskset -c "$cpus" "$loadgen" -mode=count -port=5005 -idle=10 -channel="$channel" "$@" >count.out 2>/dev/null &
  counter=$!
  wait_subscribed "$channel"
}
publish_burst() {
  taskset -c "$publisher_cpu" "$loadgen" -mode=publish -port=5005 -channel=RawAMData -count="$messages" \
    -batch=$batch -rate=0 -pool=64 -pipeline=16 "${crypto[@]}" >publish.out
}

echo "burst: messages=$messages transactions_per_message=$batch cpus=$cpus publisher_cpu=$publisher_cpu warm=$warm"
echo "load: $(uptime)"

# raw: Redis straight to a compiled subscriber; measured again in every round, as the ratios
# compare with the same round's.
run_raw() {
  start_counter RawAMData -expect="$messages"
  publish_burst
  wait "$counter" || true
  local counted
  counted=$(cat count.out)
  raw_rate=$(field messages_per_s "$counted")
  printf '%-8s messages=%s messages_per_s=%s ratio_to_raw=1.00\n' raw "$(field messages "$counted")" "$raw_rate"
  echo "         $(cat publish.out)"
}
run_raw

# relay: in, unchanged, out again.
taskset -c "$cpus" "$loadgen" -mode=relay -port=5005 -channel=RawAMData -to=RelayOut "${crypto[@]}" 2>relay.err &
relay_pid=$!
pids+=("$relay_pid")
wait_subscribed RawAMData
start_counter RelayOut -expect="$messages"
relay_cpu_before=$(cpu_seconds "$relay_pid")
publish_burst
wait "$counter" || true
relay_cpu=$(calc "$(cpu_seconds "$relay_pid") - $relay_cpu_before")
kill "$relay_pid"
wait "$relay_pid" 2>/dev/null || true
counted=$(cat count.out)
rate=$(field messages_per_s "$counted")
printf '%-8s messages=%s messages_per_s=%s ratio_to_raw=%.2f us_cpu_per_tx=%.2f\n' relay "$(field messages "$counted")" \
  "$rate" "$(calc "$rate / $raw_rate")" "$(calc "$relay_cpu * 1e6 / ($messages * $batch)")"

# CPU time of the pipeline's threads over the process's life, in ms (from schedstat, in
# nanoseconds: the coarse ticks of /proc/<pid>/stat hide changes of a few per cent), as
# name=ms pairs. Small changes show there first: the whole process's figure moves with the machine.
pipeline_threads=(intake processData transactionFeed feedPublisher)
thread_cpu_ms() { # pid
  local name task out=()
  for name in "${pipeline_threads[@]}"; do
    for task in /proc/"$1"/task/*; do
      if [[ $(cat "$task/comm") == "$name" ]]; then
        out+=("$name=$(awk '{printf "%d", $1 / 1e6}' "$task/schedstat")")
      fi
    done
  done
  echo "${out[*]}"
}
# The name=ms pairs of `after` less those of `before` (the same names in the same order).
thread_cpu_delta() { # before after
  local -a before=($1) after=($2) out=()
  local i
  for ((i = 0; i < ${#after[@]}; ++i)); do
    out+=("${after[i]%%=*}=$((${after[i]#*=} - ${before[i]#*=}))")
  done
  echo "${out[*]}"
}

# apmfeed, each binary with a fresh process; the figures of each run are kept for the medians.
declare -A runs_of
run_apmfeed() { # binary
  local feed=$1
  local before_drops
  before_drops=$(disconnections)
  rm -rf data
  # taskset execs the program, so $! is its pid.
  taskset -c "$cpus" "$feed" "${crypto[@]}" >apmfeed.out 2>&1 &
  feed_pid=$!
  pids+=("$feed_pid")
  wait_subscribed RawAMData
  if [[ $warm == yes ]]; then
    start_counter am_monitor_data -rows -expect=$((messages * batch))
    publish_burst
    wait "$counter" || true
  fi
  start_counter am_monitor_data -rows -expect=$((messages * batch))
  local cpu_before redis_before threads_before
  cpu_before=$(cpu_seconds "$feed_pid")
  threads_before=$(thread_cpu_ms "$feed_pid")
  redis_before=$(cpu_seconds "$redis_pid")
  publish_burst
  wait "$counter" || true
  local cpu redis_cpu counted rows seconds rate
  cpu=$(calc "$(cpu_seconds "$feed_pid") - $cpu_before")
  redis_cpu=$(calc "$(cpu_seconds "$redis_pid") - $redis_before")
  counted=$(cat count.out)
  rows=$(field rows "$counted")
  seconds=$(field seconds "$counted")
  if [[ ${rows:-0} -eq 0 ]]; then
    echo "apmfeed  no rows arrived; binary=$feed"
    tail -5 apmfeed.out
  else
    rate=$(calc "$rows / $batch / $seconds")
    local us_per_tx ratio
    us_per_tx=$(calc "$cpu * 1e6 / $rows")
    ratio=$(calc "$rate / $raw_rate")
    printf '%-8s messages_per_s=%.0f transactions_per_s=%.0f ratio_to_raw=%.2f us_cpu_per_tx=%.2f cores_used=%.2f peak_rss_mib=%s redis_cpu_s=%.2f rows=%s lost_rows=%s dropped_subscribers=%s binary=%s\n' \
      apmfeed "$rate" "$(calc "$rows / $seconds")" "$ratio" "$us_per_tx" "$(calc "$cpu / $seconds")" \
      "$(peak_rss_mib "$feed_pid")" "$redis_cpu" "$rows" "$((messages * batch - rows))" \
      $(($(disconnections) - before_drops)) "$feed"
    local threads
    threads=$(thread_cpu_delta "$threads_before" "$(thread_cpu_ms "$feed_pid")")
    echo "         threads_cpu_ms: $threads"
    runs_of[$feed]+="$us_per_tx $ratio $(peak_rss_mib "$feed_pid") $threads"$'\n'
  fi
  kill "$feed_pid"
  wait "$feed_pid" 2>/dev/null || true
}
for ((round = 1; round <= rounds; ++round)); do
  ((round > 1)) && run_raw
  for feed in "${feed_binaries[@]}"; do run_apmfeed "$feed"; done
done
if ((rounds > 1)); then
  for feed in "${feed_binaries[@]}"; do
    median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
    threads=()
    for ((i = 0; i < ${#pipeline_threads[@]}; ++i)); do
      threads+=("${pipeline_threads[i]}=$(awk -v f=$((i + 4)) 'NF {split($f, kv, "="); print kv[2]}' <<<"${runs_of[$feed]}" | median)")
    done
    printf 'median   rounds=%s us_cpu_per_tx=%s ratio_to_raw=%s peak_rss_mib=%s threads_cpu_ms: %s binary=%s\n' "$rounds" \
      "$(awk 'NF {print $1}' <<<"${runs_of[$feed]}" | median)" "$(awk 'NF {print $2}' <<<"${runs_of[$feed]}" | median)" \
      "$(awk 'NF {print $3}' <<<"${runs_of[$feed]}" | median)" "${threads[*]}" "$feed"
  done
fi
echo "load: $(uptime)"
