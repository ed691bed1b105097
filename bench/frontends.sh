#!/usr/bin/env bash
# The front ends side by side, idling between polls (the desktop program and
# kavrinupsd on the serial line, and a kavrinupsd that follows the other over
# the network): CPU, wakeups, context switches, memory and CPU per poll cycle. bench/frontends.py says how each
# figure is taken.
# Usage: bench/frontends.sh [seconds [window seconds]]   (default 600 and 60;
# BUILD=<build folder>, default build/; build first)
exec python3 "$(dirname "$0")/frontends.py" "$@"
