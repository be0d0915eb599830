#!/usr/bin/env bash
# The demo command starts the stand-in backend and hands the app settings that all stay on this
# machine. Runs the real scripts/run with the real backend; the app is a stand-in that prints
# what it was given.
set -euo pipefail
source_root="$1"
backend="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts" "$work/build/bin"
cp "$source_root/scripts/run" "$work/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/setup" # already set up: this test runs from the build
ln -s "$backend" "$work/build/bin/velmoran-devbackend"
cat >"$work/build/bin/velmoran" <<'APP'
#!/bin/sh
echo "backend=${VELMORAN_BACKEND_URL:-}"
echo "geoip=${VELMORAN_GEOIP_URL:-}"
echo "reachability=${VELMORAN_REACHABILITY_HOST:-}"
APP
chmod +x "$work/build/bin/velmoran" "$work/scripts/run" "$work/scripts/setup"

out="$(env -u VELMORAN_BACKEND_URL -u VELMORAN_GEOIP_URL -u VELMORAN_REACHABILITY_HOST \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DISPLAY=:none \
    VELMORAN_TUNNEL_EXTENSION=/bin/true "$work/scripts/run" 2>&1)"
echo "$out"

value() { sed -n "s/^$1=//p" <<<"$out"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ "$(value backend)" == http://127.0.0.1:* ]] || fail "backend not on loopback"
[[ "$(value geoip)" == http://127.0.0.1:* ]] || fail "rule set not on loopback"
host="$(value reachability)"
[[ -n "$host" ]] || fail "reachability host left at its public default"
# Whatever it is called, it must resolve to loopback addresses only.
addresses="$(getent ahosts "$host" | awk '{print $1}' | sort -u)"
[[ -n "$addresses" ]] || fail "reachability host $host does not resolve"
while read -r address; do
    [[ "$address" == 127.* || "$address" == ::1 ]] || fail "$host resolves to $address"
done <<<"$addresses"
echo "PASS: reachability host $host"
