#!/usr/bin/env bash
# quickstart: runs the agent of this installation in the foreground together with the stand-ins
# for the programs outside it that its roads need, so that exported rows carry an identity and
# alerts reach a mailbox. With --demo it also plays an application: traffic with a slowdown, a
# failed request and an outage, so that every kind of alert shows within about three minutes.
#
#   bin/quickstart [--demo] [launcher options...]
#
# Beside bin/launcher it starts lib/FeedInfo (the cloud feed-info API, on 127.0.0.1:55006),
# lib/TraceService (the local trace service) and lib/MailSink (an SMTP server on 127.0.0.1:2525 that
# keeps every mail under data/mail/), and points the agent at them unless the variables below are
# already set. Ctrl+C (or SIGTERM) stops the launcher, which stops the modules and Redis, and then
# the stand-ins.
#
# Settings (environment): VANTREL_AM_FEED_INFO_BASE_URL, VANTREL_AM_EMAIL_HOST, VANTREL_AM_EMAIL_PORT,
# VANTREL_AM_EMAIL_FROM, VANTREL_AM_EMAIL_TO, VANTREL_AM_EMAIL_ALERT_LEVELS as for the launcher;
# the demo's timeline in seconds after its traffic starts: VANTREL_DEMO_FAILURE_AFTER (20),
# VANTREL_DEMO_OUTAGE_AFTER (30), VANTREL_DEMO_OUTAGE_SECONDS (12), VANTREL_DEMO_SLOWDOWN_AFTER (75),
# and VANTREL_DEMO_RATE (messages per second, 4).
set -uo pipefail

tree=$(cd "$(dirname "$0")/.." && pwd)
cd "$tree" || exit 1

demo=0
launcher_args=()
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    -h | --help | -help)
      echo "quickstart: runs the Vantrel APM agent of this folder with the stand-ins for the outside programs" \
        "(feed-info API, trace service, a mailbox under data/mail/); --demo adds traffic that raises every kind" \
        "of alert"
      echo "usage: bin/quickstart [--demo] [launcher options...]   (bin/launcher -h lists the launcher's)"
      exit 0
      ;;
    *) launcher_args+=("$arg") ;;
  esac
done
# The stand-ins speak the bus like the modules: the same crypto option and API key.
bus_args=()
for arg in "${launcher_args[@]}"; do
  case "$arg" in -crypto=* | -VANX_API_KEY=*) bus_args+=("$arg") ;; esac
done

# A launcher already running here owns Redis and the modules: start nothing beside it, and let the
# launcher say so.
mkdir -p data 2>/dev/null
if [ -w data ] && ! flock -n data/launcher.lock true 2>/dev/null; then
  exec bin/launcher "${launcher_args[@]}"
fi

feedinfo_port=55006
mail_port=2525
export VANTREL_AM_ENABLE_AGENT="${VANTREL_AM_ENABLE_AGENT:-true}"
export VANTREL_AM_FEED_INFO_BASE_URL="${VANTREL_AM_FEED_INFO_BASE_URL:-http://127.0.0.1:$feedinfo_port}"
export VANTREL_AM_EMAIL_HOST="${VANTREL_AM_EMAIL_HOST:-127.0.0.1}"
export VANTREL_AM_EMAIL_PORT="${VANTREL_AM_EMAIL_PORT:-$mail_port}"
export VANTREL_AM_EMAIL_FROM="${VANTREL_AM_EMAIL_FROM:-agent@localhost}"
export VANTREL_AM_EMAIL_TO="${VANTREL_AM_EMAIL_TO:-operator@localhost}"
export VANTREL_AM_EMAIL_ALERT_LEVELS="${VANTREL_AM_EMAIL_ALERT_LEVELS:-critical,high,medium,low,info}"

helpers=()
stop_helpers() {
  for pid in "${helpers[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait "${helpers[@]}" 2>/dev/null
}

lib/FeedInfo --port "$feedinfo_port" &
helpers+=($!)
lib/TraceService "${bus_args[@]}" &
helpers+=($!)
lib/MailSink --port "$mail_port" --outdir data/mail &
helpers+=($!)

# The demo application: answers on 127.0.0.1:$app_port while it is up.
app_port=55080
app_pid=""
app_up() {
  /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory lib/resources "$app_port" >/dev/null 2>&1 &
  app_pid=$!
}
app_down() {
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  app_pid=""
}

demo() {
  local traffic=()
  trap 'app_down; kill -TERM "${traffic[@]}" 2>/dev/null; exit 0' TERM
  local rate=${VANTREL_DEMO_RATE:-4}
  local failure_after=${VANTREL_DEMO_FAILURE_AFTER:-20} outage_after=${VANTREL_DEMO_OUTAGE_AFTER:-30}
  local outage_seconds=${VANTREL_DEMO_OUTAGE_SECONDS:-12} slowdown_after=${VANTREL_DEMO_SLOWDOWN_AFTER:-75}
  # Traffic once every module runs.
  bin/status -wait=180 -quiet >/dev/null 2>&1
  echo "demo: traffic at $rate messages/s; GET /api/cart of checkout-service slows down after ${slowdown_after} s"
  app_up
  bin/heartbeat-prober "${bus_args[@]}" -interval=2 -failures=2 \
    "production:storefront:web-node-07:nodejs:linux=http://127.0.0.1:$app_port/" &
  traffic+=($!)
  bin/apm-loadgen "${bus_args[@]}" -mode=publish -rate="$rate" -batch=25 -mix=8:1:1 -count=$((rate * 3600)) \
    -slowdown=8 -slowdown-after=$((rate * slowdown_after)) >/dev/null &
  traffic+=($!)
  local t=0 failed=0 down=0 up=0
  while true; do
    sleep 1 & wait $!
    t=$((t + 1))
    if [ $failed -eq 0 ] && [ $t -ge "$failure_after" ]; then
      echo "demo: one request of checkout-service answers 500"
      # Another seed than the traffic's, so that its ids are new to the trace service.
      bin/apm-loadgen "${bus_args[@]}" -mode=publish -count=1 -batch=1 -failed=100 -trace-delay=3 -seed=97 \
        >/dev/null &
      traffic+=($!)
      failed=1
    fi
    if [ $down -eq 0 ] && [ $t -ge "$outage_after" ]; then
      echo "demo: the storefront application stops answering for ${outage_seconds} s"
      app_down
      down=1
    fi
    if [ $down -eq 1 ] && [ $up -eq 0 ] && [ $t -ge $((outage_after + outage_seconds)) ]; then
      echo "demo: the storefront application answers again"
      app_up
      up=1
    fi
  done
}

bin/launcher "${launcher_args[@]}" &
launcher=$!
demo_pid=""
if [ $demo -eq 1 ]; then
  demo &
  demo_pid=$!
  helpers+=("$demo_pid")
fi
trap 'kill -TERM $launcher 2>/dev/null' INT TERM
status=0
while true; do
  wait $launcher
  status=$?
  # A trapped signal ends the wait early; the launcher is then still shutting down.
  kill -0 $launcher 2>/dev/null || break
done
stop_helpers
exit $status
