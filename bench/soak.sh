#!/usr/bin/env bash
# Soak: both modules under steady load for a long time, their resident size sampled once a
# minute; memory that grows with time shows as a rising line. Not part of CI.
#
#   bench/soak.sh [-b build] [-d seconds] [-r messages/s] [-c channels]
#
# The data module gets -r raw messages a second on "StreamRawAMData" (50 transactions of about
# 1.3 KiB each); the alert module one "Marrow_Output" message a second with -c channels, each with
# its thresholds key, values wandering across both thresholds. Plain bus, the modules' port 5005
# (run it in a network namespace of its own: unshare -rn sh -c 'ip link set lo up; bench/soak.sh').
# Reported: the samples (soak.csv in the output), rows delivered against rows sent, subscribers
# Redis dropped, and per module the resident size after the warm-up (11 minutes: the alert
# module's 10-minute window fills first), at the end and at its peak. The server gets the limits
# the launcher sets on its own.
set -euo pipefail

build=build
duration=3600
rate=800
channels=1000
while getopts "b:d:r:c:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    d) duration=$OPTARG ;;
    r) rate=$OPTARG ;;
    c) channels=$OPTARG ;;
    *) exit 2 ;;
  esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
batch=50
messages=$((rate * duration))

# shellcheck source=bench/private_bus.sh
source "$source_dir/bench/private_bus.sh"
# The limits the launcher puts on its private server (64 MiB modules' limit: README, Limits).
redis-cli -p 5005 config set proto-max-bulk-len $((128 << 20)) >/dev/null
redis-cli -p 5005 config set client-output-buffer-limit "pubsub $((256 << 20)) 0 0" >/dev/null

rss_kib() {
  awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0
}

# Thresholds and one Marrow_Output message of $channels channels.
for ((i = 0; i < channels; i++)); do
  printf 'SET "_env_prod_servicename_shop_transactionname_GET /item/%d_transactionregion_US" "{\\"ct\\": 50, \\"ft\\": 100}"\n' "$i"
done | redis-cli -p 5005 >/dev/null
marrow_message() { # marrow_message <step>: values move with the step
  local step=$1
  printf '{"engine":{'
  for ((i = 0; i < channels; i++)); do
    ((i > 0)) && printf ','
    printf '"_env_prod_servicename_shop_transactionname_GET /item/%d_transactionregion_US":{"L":1,"R":%d,"U":3}' \
      "$i" $(((i * 7 + step * 13) % 160))
  done
  printf '}}'
}
for step in 0 1 2 3 4 5 6 7 8 9; do marrow_message "$step" >"marrow.$step"; done

"$build/bin/apmfeed" -crypto=OPENBUS_482 >apmfeed.out 2>&1 &
feed_pid=$!
pids+=("$feed_pid")
"$build/bin/apmalert" -crypto=OPENBUS_482 >apmalert.out 2>&1 &
alert_pid=$!
pids+=("$alert_pid")
until [ "$(redis-cli -p 5005 pubsub numsub StreamRawAMData | tail -1)" = 1 ] &&
  [ "$(redis-cli -p 5005 pubsub numsub Marrow_Output | tail -1)" = 2 ]; do sleep 0.2; done

"$build/bin/apm-loadgen" -mode=count -port=5005 -channel=am_monitor_data -rows -idle=60 \
  -expect=$((messages * batch)) >count.out 2>/dev/null &
counter=$!
pids+=("$counter")
sleep 1
"$build/bin/apm-loadgen" -mode=publish -port=5005 -count="$messages" -batch=$batch -rate="$rate" -pool=64 \
  -crypto=OPENBUS_482 >publish.out &
publisher=$!
pids+=("$publisher")
(
  step=0
  while kill -0 "$publisher" 2>/dev/null; do
    redis-cli -p 5005 -x publish Marrow_Output <"marrow.$((step % 10))" >/dev/null
    step=$((step + 1))
    sleep 1
  done
) &
pids+=($!)

echo "minute,apmfeed_rss_kib,apmalert_rss_kib,redis_rss_kib" >soak.csv
redis_pid=$(redis-cli -p 5005 info server | sed -n 's/^process_id:\([0-9]*\).*/\1/p')
minute=0
while kill -0 "$publisher" 2>/dev/null; do
  echo "$minute,$(rss_kib "$feed_pid"),$(rss_kib "$alert_pid"),$(rss_kib "$redis_pid")" >>soak.csv
  tail -1 soak.csv
  sleep 60
  minute=$((minute + 1))
done
echo "$minute,$(rss_kib "$feed_pid"),$(rss_kib "$alert_pid"),$(rss_kib "$redis_pid")" >>soak.csv
wait "$counter" || true

echo "=== soak: ${duration} s at ${rate} messages/s ($((rate * batch)) transactions/s) and $channels channels/s"
echo "published: $(cat publish.out)"
echo "delivered: $(cat count.out) of $((messages * batch)) rows"
echo "dropped subscribers: $(disconnections)"
awk -F, 'NR > 1 { rows[NR] = $0 } END {
  warm = (NR > 13) ? 13 : 2; split(rows[warm], w, ","); split(rows[NR], e, ",")
  for (i = 2; i <= NR; i++) { split(rows[i], r, ","); for (c = 2; c <= 4; c++) if (r[c] > peak[c]) peak[c] = r[c] }
  names[2] = "apmfeed"; names[3] = "apmalert"; names[4] = "redis"
  for (c = 2; c <= 4; c++)
    printf "%-9s rss after warm-up (minute %d) %.1f MiB, at the end %.1f MiB, peak %.1f MiB\n", names[c], w[1], w[c] / 1024, e[c] / 1024, peak[c] / 1024
}' soak.csv
cp soak.csv "${SOAK_OUT:-/tmp}/soak.csv" 2>/dev/null || true
