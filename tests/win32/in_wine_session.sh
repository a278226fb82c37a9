#!/usr/bin/env bash
# Runs a Windows program that shows windows, in Wine on a private display.
#   in_wine_session.sh WINE PROGRAM [ARGS...]
set -euo pipefail
wine=$1; shift
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/wine_session.sh"
"$wine" "$@"
