#!/usr/bin/env bash
# A short scripted agent exchange with tovanel-mcp against the development
# service, printing every JSON-RPC line sent (>) and received (<).
#
# Usage: agent-demo.sh <bin-directory>   (the directory holding tovanel-mcp
# and tovanel-service). Uses a throw-away profile and stops the service it
# started when done.
set -euo pipefail

bin=${1:?usage: agent-demo.sh <bin-directory>}
work=$(mktemp -d /tmp/tovanel-demo-XXXXXX)
export TOVANEL_PROFILE="$work/profile"
trap 'stop_service; rm -rf "$work"' EXIT

stop_service() {
  if [[ -n "${MCP_PID:-}" ]]; then local pid_mcp=$MCP_PID; eval "exec ${MCP[1]}>&-" || true; wait "$pid_mcp" 2>/dev/null || true; fi
  # The service outlives the tool server; its pid is in its log's start line.
  local pid
  pid=$(sed -n 's/.*starting for .* (pid \([0-9]*\)).*/\1/p' "$work/profile.service.log" 2>/dev/null | tail -1)
  if [[ -n "$pid" ]]; then kill -TERM "$pid" 2>/dev/null || true; fi
}

coproc MCP { "$bin/tovanel-mcp"; }
id=0
reply=""
send() {
  id=$((id + 1))
  local line="{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"$1\",\"params\":$2}"
  printf '> %s\n' "$line"
  printf '%s\n' "$line" >&"${MCP[1]}"
  IFS= read -r reply <&"${MCP[0]}"
  printf '< %s\n' "$reply"
}
tool() { send tools/call "{\"name\":\"tovanel\",\"arguments\":$1}"; }
# The first 32- or 64-hex-digit id after a key in the last reply.
field() { grep -o "\\\\\"$1\\\\\":\\\\\"[0-9a-f]*" <<<"$reply" | head -1 | sed 's/.*"//'; }

send initialize '{}'
send tools/list '{}'
tool '{"op":"create-volume","name":"Demo"}'
root=$(field id)
tool "{\"op\":\"create-deployment\",\"root\":\"$root\",\"label\":\"Demo app\"}"
deployment=$(field id)
# A minimal bundle: magic, header length, header, 3 payload bytes.
header='{"name":"Demo app","wasm_len":3,"resources":{}}'
{ printf 'TOVANEL\0'; printf "\\x$(printf %02x ${#header})\\x00\\x00\\x00"; printf '%s' "$header"; printf 'abc'; } >"$work/demo.tnapp"
tool "{\"op\":\"publish-deployment\",\"bundle\":\"$work/demo.tnapp\",\"deployment\":\"$deployment\",\"notes\":\"first\"}"
tool "{\"op\":\"create-deployment-session\",\"deployment\":\"$deployment\"}"
session=$(field id)
tool "{\"op\":\"start-run\",\"session\":\"$session\"}"
tool '{"op":"wait-changes","after":null}'
tool "{\"op\":\"input\",\"session\":\"$session\",\"kind\":2,\"target\":1,\"data\":[]}"
tool "{\"op\":\"logs\",\"session\":\"$session\",\"after\":null}"
tool '{"op":"status"}'
