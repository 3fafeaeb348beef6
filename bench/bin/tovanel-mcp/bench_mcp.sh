#!/usr/bin/env bash
# Runs the tovanel-mcp benchmark: installs the SDK from the pinned lock file
# of the SDK client test into <work directory> (once per lock file), then
# runs bench_mcp.mjs.
# Usage: bench_mcp.sh <work directory> <tovanel-mcp> <fake service> [N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lock_dir="$here/../../../tests/bin/tovanel-mcp/sdk"
work="$1"
shift
mkdir -p "$work"
cp "$lock_dir/package.json" "$lock_dir/package-lock.json" "$here/bench_mcp.mjs" "$here/sdk_server.mjs" "$work/"
marker="$work/node_modules/.installed-lock"
if ! cmp -s "$lock_dir/package-lock.json" "$marker"; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$lock_dir/package-lock.json" "$marker"
fi
exec node "$work/bench_mcp.mjs" "$@"
