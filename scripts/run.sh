#!/usr/bin/env bash
# Installs everything, builds, and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/src/lantara-data ]; then
  if [ -n "${LANTARA_DATA_API_BASE:-}" ]; then
    exec build/src/lantara-data "$@"
  fi
  # No portal named: start the local demo portal (web UI's fake portal) and a demo data home of
  # its own, so that a config.json written for another portal is never touched.
  PORTAL_PORT="${LANTARA_DEMO_PORT:-8787}"
  node webui/e2e/fake-portal.mjs --port "$PORTAL_PORT" &
  PORTAL_PID=$!
  trap 'kill "$PORTAL_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORTAL_PORT") 2>/dev/null && break
    sleep 0.1
  done
  export LANTARA_DATA_API_BASE="http://127.0.0.1:$PORTAL_PORT/api/v1"
  export LANTARA_DATA_HOME="${LANTARA_DATA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/LantaraData-demo}"
  echo "Data home: $LANTARA_DATA_HOME"
  build/src/lantara-data "$@"
  exit $?
fi
echo "Built the core library; the desktop program is not part of this build yet."
