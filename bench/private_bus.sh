# shellcheck shell=bash
# Sourced by the data module's benchmark scripts: a private redis-server on the modules' port
# 5005 in a temporary working folder holding the sample configuration, and the /proc readings
# the scripts report. Expects $source_dir; leaves the shell in $work. Everything started is
# added to $pids and stopped on exit. Optional: $redis_args (an array of further server options)
# and $redis_cpus (a CPU list the server is pinned to with taskset).

if redis-cli -p 5005 ping >/dev/null 2>&1; then
  echo "port 5005 is in use" >&2
  exit 1
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config"
cp "${source_dir:?}"/packaging/config/*.json "$work/config/"
cd "$work" || exit 1
redis_pin=()
[[ -n ${redis_cpus:-} ]] && redis_pin=(taskset -c "$redis_cpus")
"${redis_pin[@]}" redis-server --port 5005 --bind 127.0.0.1 --save '' --appendonly no --dir "$work" \
  --logfile "$work/redis.log" "${redis_args[@]}" &
redis_pid=$!
pids+=("$redis_pid")
until redis-cli -p 5005 ping >/dev/null 2>&1; do sleep 0.1; done

# Subscribers that Redis closed for overcoming their output buffer limit (from its log).
disconnections() {
  grep -c "overcoming of output buffer limits" redis.log || true
}
# utime + stime of a process, in seconds.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}
