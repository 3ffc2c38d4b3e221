#!/usr/bin/env bash
# with-keyring.sh COMMAND [ARGS...] runs COMMAND with a secret service of its own: a private
# D-Bus session bus (dbus-run-session) on which a fresh GNOME Keyring runs, unlocked with a
# throw-away password. HOME and the XDG folders point into a temporary folder removed at the
# end, so the user's own keyrings are never touched. Works as root, without a display and
# without a session bus. The exit status is COMMAND's.
set -euo pipefail

if [ "${KESTRIN_KEYRING_SESSION:-}" != inner ]; then
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
      echo "with-keyring: 缺少 $tool，请先运行 scripts/install-deps" >&2
      exit 1
    fi
  done
  home=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-keyring-XXXXXX")
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
  export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
  status=0
  KESTRIN_KEYRING_SESSION=inner dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus: the keyring stays a child of this shell so that it is ended and
# reaped here, not left behind.
gnome-keyring-daemon --foreground --unlock --components=secrets \
  <<<"kestrin-throwaway-test-password" >/dev/null &
keyring=$!
trap 'kill "$keyring" 2>/dev/null || true; wait "$keyring" 2>/dev/null || true' EXIT

ready=0
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q 'boolean true'; then
    ready=1
    break
  fi
  kill -0 "$keyring" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  echo "with-keyring: gnome-keyring-daemon 未能在私有会话总线上提供密钥服务" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
