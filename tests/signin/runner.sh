#!/bin/sh
# Runs a signin test binary against a real Secret Service of its own: a private session bus
# (dbus-run-session) with an unlocked gnome-keyring-daemon, a temporary HOME and XDG_RUNTIME_DIR.
# The keyring daemon is stopped before the binary's exit code is passed on and the folder removed.
# Listing the tests needs no keyring.
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$scratch/home" "$scratch/run"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share" \
    dbus-run-session -- sh -c '
        printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
        # The daemon has gone to the background and takes its name on the bus a moment later: the
        # bus knows its pid from then on, and the test starts only once the service is there.
        keyring=
        tries=0
        while [ -z "$keyring" ] && [ "$tries" -lt 1000 ]; do
            keyring=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | sed -n "s/.*uint32 //p")
            [ -n "$keyring" ] || sleep 0.01
            tries=$((tries + 1))
        done
        "$@"
        status=$?
        if [ -n "$keyring" ]; then
            kill "$keyring" 2>/dev/null
            # Gone, or ended and waiting for init to reap it (state Z): it writes nothing more.
            while [ -e "/proc/$keyring" ] && [ "$(cut -d" " -f3 "/proc/$keyring/stat" 2>/dev/null)" != Z ]; do sleep 0.01; done
        fi
        exit $status' runner "$@"
status=$?
exit $status
