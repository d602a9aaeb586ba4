#!/usr/bin/env bash
# Installs everything, builds, and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/src/lantara-data ]; then
  exec build/src/lantara-data "$@"
fi
echo "Built the core library; the desktop program is not part of this build yet."
