#!/usr/bin/env bash
# Starts or stops a private PulseAudio server whose only sink is a null sink,
# so a test can really play sound on a machine without a sound card.
#   null_sink.sh start DIR [OWNER]   prints the server address to use as PULSE_SERVER
#   null_sink.sh stop DIR            returns once the server has ended
# DIR is a fresh folder the server keeps its socket and state in. OWNER is the
# pid of the process the server belongs to: should it end without a `stop` (a
# crash, a time-out's SIGKILL), a watcher ends the server and removes DIR,
# which nobody else is left to remove. Without OWNER the server runs until
# `stop`. Running as root works too: the server only warns about it.
set -euo pipefail
action=$1
dir=$2
# All of the server's own places are in DIR, whatever the caller's are.
export XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_RUNTIME_PATH=$dir/pulse
unset PULSE_STATE_PATH PULSE_CONFIG_PATH

# The server's pid, once it has written its pid file.
server_pid() { cat "$dir/pulse/pid" 2>/dev/null || true; }

case "$action" in
start)
  command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; exit 2; }
  owner=${3:-}
  pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit=yes --use-pid-file=yes \
    --disable-shm=yes -n \
    --load="module-null-sink sink_name=vokari_null" \
    --load="module-native-protocol-unix" \
    --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 || { cat "$dir/pulse.log" >&2 2>/dev/null; exit 1; }
  for _ in $(seq 50); do
    if [ -S "$dir/pulse/native" ]; then
      if [ -n "$owner" ]; then
        # Away from the caller's pipes, or reading this script's output would
        # wait for the watcher to end.
        (
          while kill -0 "$owner" 2>/dev/null; do sleep 1; done
          pulseaudio --kill >/dev/null 2>&1 || true
          pid=$(server_pid)
          for _ in $(seq 50); do
            [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
          done
          rm -rf -- "$dir"
        ) </dev/null >/dev/null 2>&1 &
        echo $! >"$dir/watcher.pid"
      fi
      echo "unix:$dir/pulse/native"
      exit 0
    fi
    sleep 0.1
  done
  echo "the audio server did not come up" >&2
  pulseaudio --kill >/dev/null 2>&1 || true
  exit 1
  ;;
stop)
  watcher=$(cat "$dir/watcher.pid" 2>/dev/null || true)
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null || true
  pid=$(server_pid)
  pulseaudio --kill >/dev/null 2>&1 || true
  # The caller removes DIR next: the server must be done writing into it.
  for _ in $(seq 50); do
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  ;;
esac
