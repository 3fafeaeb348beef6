#!/usr/bin/env bash
# Runs the SDK client test: installs the pinned packages into the build tree
# (once per lock file), then drives the built server with the SDK's client.
# Usage: run_client_test.sh <this directory> <work directory> <tovanel-mcp> <fake service>
set -euo pipefail
src="$1" work="$2" server="$3" service="$4"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "mcp_sdk_client: $tool is not on PATH" >&2; exit 1; }
done
mkdir -p "$work"
cp "$src/package.json" "$src/package-lock.json" "$src/client_test.mjs" "$work/"
marker="$work/node_modules/.installed-lock"
if ! cmp -s "$src/package-lock.json" "$marker"; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$src/package-lock.json" "$marker"
fi
exec node "$work/client_test.mjs" "$server" "$service"
