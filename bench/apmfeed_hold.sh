#!/usr/bin/env bash
# The data module in hold mode beside forwarding, over loopback Redis, in one run:
#
#   1. forward  hold mode off: the load is forwarded to "RawAMData" (and made into feed rows on
#               "am_monitor_data"); rate from the first message sent to the last record seen.
#   2. hold     hold mode on, the same load: rate from the first message sent until every
#               transaction is in the buffer (the LLEN of all "apm:*" lists equals the count
#               sent, which is also the check that nothing was lost); Redis memory per held
#               transaction from INFO memory.
#   3. release  a release of the held transactions of one name (with spans of them mixed into
#               the load): latency from publishing the request on "ReleaseData" until the last
#               released record arrives on "RawAMData", and the rows that come out on
#               "am_monitor_data".
#   4. sustain  a paced load with release requests at a set rate, cycling through the names;
#               checks that every transaction was either held or published, and gives apmfeed's
#               RSS at the end.
# Reported per phase: transactions/s, apmfeed CPU µs per transaction, peak RSS, dropped
# subscribers; with the machine's load before and after. Each phase starts a fresh apmfeed on an
# emptied Redis.
#
#   bench/apmfeed_hold.sh [-b build-bench] [-m plain|enciphered] [-n transactions] [-N names]
#                         [-r messages/s] [-w window-seconds] [-R release-records]
#                         [-s sustain-seconds] [-l sustain-messages/s] [-q releases/s]
#
# Uses the modules' fixed port 5005, which must be free: run it in its own network namespace,
#   unshare -rn sh -c 'ip link set lo up; bench/apmfeed_hold.sh'
set -euo pipefail

build="build-bench"
mode=plain
transactions=1000000
names=20
rate=0
window=600
release_records=10000
sustain_seconds=30
sustain_rate=200
release_rate=1
while getopts "b:m:n:N:r:w:R:s:l:q:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    m) mode=$OPTARG ;;
    n) transactions=$OPTARG ;;
    N) names=$OPTARG ;;
    r) rate=$OPTARG ;;
    w) window=$OPTARG ;;
    R) release_records=$OPTARG ;;
    s) sustain_seconds=$OPTARG ;;
    l) sustain_rate=$OPTARG ;;
    q) release_rate=$OPTARG ;;
    *) exit 2 ;;
  esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
loadgen=$build/bin/apm-loadgen
apmfeed=$build/bin/apmfeed
batch=50
messages=$((transactions / batch))
crypto=()
[[ $mode == plain ]] && crypto=(-crypto=OPENBUS_482)

# shellcheck source=bench/private_bus.sh
source "$source_dir/bench/private_bus.sh"

rcli() { redis-cli -p 5005 "$@"; }
status_mib() { # pid field (VmHWM, VmRSS)
  awk -v f="$2:" '$1 == f {printf "%.1f", $2 / 1024}' "/proc/$1/status"
}
field() { # name text: the value of name=value in a summary line
  sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"
}
now_us() {
  date +%s%6N
}
calc() {
  awk "BEGIN {print $1}"
}
# The script that sums the lengths (ARGV[2]: LLEN or HLEN) of the keys matching ARGV[1]; run by
# its hash, so that its calls are not counted among the module's EVALs.
sum_sha=$(rcli SCRIPT LOAD \
  "local n = 0 for _, k in ipairs(redis.call('KEYS', ARGV[1])) do n = n + redis.call(ARGV[2], k) end return n")
# Transactions in the buffer: the records of every "apm:*" list.
held_count() {
  rcli EVALSHA "$sum_sha" 0 'apm:*' LLEN
}
# Spans in the buffer: the fields of every "spans:*" hash.
held_spans() {
  rcli EVALSHA "$sum_sha" 0 'spans:*' HLEN
}
used_memory() {
  rcli INFO memory | tr -d '\r' | sed -n 's/^used_memory:\([0-9]*\)$/\1/p'
}
# Redis's own time per command since the last CONFIG RESETSTAT, the largest first.
redis_time() {
  rcli INFO commandstats | tr -d '\r' |
    sed -n 's/^cmdstat_\([a-z|]*\):calls=\([0-9]*\),usec=\([0-9]*\),.*/\3 \1 \2/p' | sort -rn | head -5 |
    awk '{printf "%s%s=%.1fms/%dcalls", (NR > 1 ? " " : ""), $2, $1 / 1000, $3}'
}
subscribers() { # channel (plain)
  rcli PUBSUB NUMSUB "$1" | sed -n 2p
}
channel_count() {
  rcli PUBSUB CHANNELS | grep -c . || true
}
at_least() { # number command...: the command's output is at least the number
  (($("${@:2}") >= $1))
}
wait_for() { # description seconds command...: polls the command until it succeeds
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    if ((SECONDS > deadline)); then
      echo "timed out waiting for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}
# Polls held_count until it reaches $1 or stops growing for $2 seconds; prints the count and the
# wall-clock time at which it last grew.
wait_held() {
  local want=$1 quiet=$2 held last=-1 at since=$SECONDS
  while :; do
    held=$(held_count)
    if ((held != last)); then
      at=$(now_us)
      last=$held
      since=$SECONDS
    fi
    if ((held >= want)) || ((SECONDS - since > quiet)); then break; fi
    sleep 0.05
  done
  echo "$held $at"
}

start_feed() { # hold-mode (0 or 1)
  rcli FLUSHALL >/dev/null
  jq --argjson mode "$1" --argjson secs "$window" \
    '.Osric_Code.Mode = $mode | .Osric_Code.Mode_Storage.Max_Secs = $secs' \
    "$source_dir/packaging/config/config.json" >config/config.json
  channels_before=$(channel_count)
  "$apmfeed" "${crypto[@]}" >>apmfeed.out 2>&1 &
  feed_pid=$!
  pids+=("$feed_pid")
  # Ready once it listens on its four channels (the raw stream, its repeat, releases, the engine).
  wait_for "apmfeed's subscriptions" 20 at_least $((channels_before + 4)) channel_count
  cpu_before=$(cpu_seconds "$feed_pid")
  drops_before=$(disconnections)
  rcli CONFIG RESETSTAT >/dev/null
}
stop_feed() {
  kill "$feed_pid"
  wait "$feed_pid" 2>/dev/null || true
}
feed_figures() { # transactions: CPU per transaction, peak RSS, drops
  local cpu
  cpu=$(calc "$(cpu_seconds "$feed_pid") - $cpu_before")
  printf 'cpu_s=%.2f cpu_us_per_tx=%.2f peak_rss_mib=%s rss_mib=%s dropped_subscribers=%s' \
    "$cpu" "$(calc "$1 ? $cpu * 1e6 / $1 : 0")" "$(status_mib "$feed_pid" VmHWM)" \
    "$(status_mib "$feed_pid" VmRSS)" $(($(disconnections) - drops_before))
}
counter() { # output-file counter-args...: a counter in the background, subscribed on return
  local out=$1 channel
  shift
  channel=$(sed -n 's/^-channel=//p' <(printf '%s\n' "$@"))
  local before
  before=$(subscribers "$channel")
  "$loadgen" -mode=count -port=5005 "$@" >"$out" 2>/dev/null &
  counter_pid=$!
  wait_for "the counter on $channel" 10 at_least $((before + 1)) subscribers "$channel"
}
load_line() {
  echo "machine: nproc=$(nproc) uptime:$(uptime)"
}

echo "mode=$mode transactions=$transactions per_message=$batch names=$names publish_rate=$rate window_s=$window"
load_line

# 1. Forwarding.
start_feed 0
counter raw.out -channel=RawAMData -records -expect="$transactions" -idle=10
raw_pid=$counter_pid
counter rows.out -channel=am_monitor_data -rows -expect="$transactions" -idle=10
rows_pid=$counter_pid
published=$("$loadgen" -mode=publish -port=5005 -count="$messages" -batch=$batch -rate="$rate" -pool=64 \
  -names="$names" "${crypto[@]}")
wait "$raw_pid" "$rows_pid" || true
raw=$(cat raw.out)
rows=$(cat rows.out)
sent_us=$(field first_sent_us "$published")
forward_rate=$(calc "$(field records "$raw") * 1e6 / ($(field last_us "$raw") - $sent_us)")
echo "forward  forwarded_tx=$(field records "$raw")/$transactions tx_per_s=$forward_rate" \
  "rows=$(field rows "$rows") rows_per_s_end_to_end=$(calc "$(field rows "$rows") * 1e6 / ($(field last_us "$rows") - $sent_us)")" \
  "| $(feed_figures "$transactions")"
echo "         $published"
stop_feed

# 2. Holding.
start_feed 1
memory_before=$(used_memory)
published=$("$loadgen" -mode=publish -port=5005 -count="$messages" -batch=$batch -rate="$rate" -pool=64 \
  -names="$names" "${crypto[@]}")
read -r held held_us < <(wait_held "$(field transactions "$published")" 10)
memory_after=$(used_memory)
hold_redis=$(redis_time)
sent_us=$(field first_sent_us "$published")
hold_rate=$(calc "$held * 1e6 / ($held_us - $sent_us)")
echo "hold     held_tx=$held/$(field transactions "$published") lost=$(($(field transactions "$published") - held))" \
  "tx_per_s=$hold_rate of_forward_pct=$(calc "100 * $hold_rate / $forward_rate")" \
  "redis_bytes_per_held_tx=$(calc "$held ? ($memory_after - $memory_before) / $held : 0")" \
  "redis_used_mib=$(calc "$memory_after / 1048576")" "names_held=$(rcli KEYS 'index:transaction:*' | grep -c . || true)" \
  "| $(feed_figures "$held")"
echo "         $published"
echo "         redis: $hold_redis"
stop_feed

# 3. Release latency: one name's transactions, with one batch of spans after every four of
# transactions (the spans' parents are recent transactions, so they wait in the buffer as well).
start_feed 1
release_tx_messages=$((release_records / batch))
release_messages=$((release_tx_messages * 5 / 4))
published=$("$loadgen" -mode=publish -port=5005 -count="$release_messages" -batch=$batch -mix=4:1:0 \
  -pool="$release_messages" -names=1 -rate="$rate" "${crypto[@]}")
tx=$(field transactions "$published")
spans=$(field spans "$published")
read -r held _ < <(wait_held "$tx" 10)
wait_for "the held spans" 30 at_least "$spans" held_spans || true
spans_held=$(held_spans)
counter raw.out -channel=RawAMData -records -expect=$((held + spans_held)) -idle=10
raw_pid=$counter_pid
counter rows.out -channel=am_monitor_data -rows -expect=$((held + spans_held)) -idle=10
rows_pid=$counter_pid
cpu_before=$(cpu_seconds "$feed_pid")
rcli CONFIG RESETSTAT >/dev/null
released=$("$loadgen" -mode=release -port=5005 -names=1 -count=1 "${crypto[@]}")
wait "$raw_pid" "$rows_pid" || true
release_redis=$(redis_time)
raw=$(cat raw.out)
rows=$(cat rows.out)
sent_us=$(field first_sent_us "$released")
echo "release  held_tx=$held/$tx held_spans=$spans_held/$spans released_messages=$(field messages "$raw")" \
  "released_records=$(field records "$raw") first_ms=$(calc "($(field first_us "$raw") - $sent_us) / 1000")" \
  "last_ms=$(calc "($(field last_us "$raw") - $sent_us) / 1000")" \
  "rows=$(field rows "$rows") rows_last_ms=$(calc "($(field last_us "$rows") - $sent_us) / 1000")" \
  "left_in_buffer=$(held_count) | $(feed_figures "$((held + spans_held))")"
echo "         redis: $release_redis"
stop_feed

# 4. Sustained load with releases: every transaction is either still held or was published (in a
# release, or at once while its name is in the cooldown after a release).
start_feed 1
counter raw.out -channel=RawAMData -records -idle=10
raw_pid=$counter_pid
sustain_messages=$((sustain_rate * sustain_seconds))
"$loadgen" -mode=release -port=5005 -names="$names" -metricset -rate="$release_rate" \
  -count=$((release_rate * sustain_seconds)) "${crypto[@]}" >release.out &
release_pid=$!
published=$("$loadgen" -mode=publish -port=5005 -count="$sustain_messages" -batch=$batch -rate="$sustain_rate" \
  -pool=64 -names="$names" "${crypto[@]}")
wait "$release_pid"
wait "$raw_pid" || true
raw=$(cat raw.out)
held=$(held_count)
sent=$(field transactions "$published")
echo "sustain  sent_tx=$sent held_tx=$held published_tx=$(field records "$raw") lost=$((sent - held - $(field records "$raw")))" \
  "release_requests=$(field requests "$(cat release.out)") tx_per_s=$(field records_per_s "$published")" \
  "| $(feed_figures "$sent")"
stop_feed
load_line
