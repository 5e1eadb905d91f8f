#!/usr/bin/env bash
# Logs in with Debian's libvncclient (tests/yardstick/vnclogin.c, built here
# with gcc and pkg-config) to our scripted Apple Remote Desktop and MS-Logon
# II servers (velk_login_test_server): the right password must get through to
# the first update, a wrong one must be refused, and the server must say so.
#
#   tools/check-login-servers.sh SERVER_PROGRAM WORK_DIR
#
# Exit status 0 when every check passed, 1 when one failed, 77 (skipped)
# when libvncclient or gcc is missing.
set -u
server=${1:?server program}
work=${2:?work directory}
here=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v gcc >/dev/null || ! pkg-config --exists libvncclient; then
    echo "SKIPPED: libvncclient (libvncserver-dev) or gcc not installed"
    exit 77
fi
mkdir -p "$work"
client="$work/vnclogin"
# shellcheck disable=SC2046
gcc -std=gnu11 -Wall -Wextra -Werror -o "$client" "$here/tests/yardstick/vnclogin.c" \
    $(pkg-config --cflags --libs libvncclient) || exit 1

failures=0
user="velk-user"
password="Velk pw 7"

# check NAME KIND CLIENT_PASSWORD WANT_CLIENT WANT_SERVER [SERVER OPTIONS...]
check() {
    local name=$1 kind=$2 client_password=$3 want_client=$4 want_server=$5
    shift 5
    local log="$work/server-$name.log"
    "$server" "$kind" --user "$user" --password "$password" --wait-ms 20000 "$@" >"$log" 2>&1 &
    local pid=$!
    local port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        echo "FAIL $name: the server did not start"
        kill "$pid" 2>/dev/null
        failures=$((failures + 1))
        return
    fi
    timeout 30 "$client" 127.0.0.1 "$port" "$user" "$client_password" >"$work/client-$name.log" 2>&1
    local client_status=$?
    wait "$pid"
    local server_status=$?
    if [ "$client_status" -eq "$want_client" ] && [ "$server_status" -eq "$want_server" ]; then
        echo "ok   $name: client $client_status, server: $(tail -n 1 "$log")"
    else
        echo "FAIL $name: client exit $client_status (want $want_client), server exit $server_status (want $want_server)"
        sed 's/^/    server: /' "$log"
        sed 's/^/    client: /' "$work/client-$name.log"
        failures=$((failures + 1))
    fi
}

check ard-right ard "$password" 0 0
check ard-right-3.889 ard "$password" 0 0 --version "RFB 003.889"
check ard-wrong ard "not the password" 1 1
check mslogon-right mslogon "$password" 0 0
check mslogon-wrong mslogon "not the password" 1 1

if [ "$failures" -gt 0 ]; then
    echo "$failures of 5 login checks failed"
    exit 1
fi
echo "5 passed, 0 failed"
