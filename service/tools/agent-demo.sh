#!/usr/bin/env bash
# A short scripted agent exchange with tovanel-mcp against the development
# service, printing every JSON-RPC line sent (>) and received (<).
#
# Usage: agent-demo.sh <bin-directory>   (the directory holding tovanel-mcp
# and tovanel-service). Uses throw-away profiles on a throw-away network and
# stops the services it started when done.
#
# The second part shares the session with a second profile on the same
# network, as a second person on this machine would: that profile's agent
# opens the session's link, joins and clicks, and the first profile's change
# wait returns with the change and its frame shows it.
set -euo pipefail

bin=${1:?usage: agent-demo.sh <bin-directory>}
work=$(mktemp -d /tmp/tovanel-demo-XXXXXX)
export TOVANEL_PROFILE="$work/profile"
export TOVANEL_NETWORK="$work/network"
trap 'stop_service; rm -rf "$work"' EXIT

stop_service() {
  if [[ -n "${MCP_PID:-}" ]]; then local pid_mcp=$MCP_PID; eval "exec ${MCP[1]}>&-" || true; wait "$pid_mcp" 2>/dev/null || true; fi
  # The services outlive their tool servers; each one's pid is in its log's
  # start line.
  local pid log
  for log in "$work/profile.service.log" "$work/second.service.log"; do
    pid=$(sed -n 's/.*starting for .* (pid \([0-9]*\)).*/\1/p' "$log" 2>/dev/null | tail -1)
    if [[ -n "$pid" ]]; then kill -TERM "$pid" 2>/dev/null || true; fi
  done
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

echo
echo "# A second profile on the same network joins the session from its link."
tool "{\"op\":\"invitation\",\"session\":\"$session\"}"
link=$(grep -o 'https://tovanel.app/s#[1-9A-HJ-NP-Za-km-z]*' <<<"$reply" | head -1)
tool '{"op":"wait-changes","after":null}'
generation=$(field generation)
sequence=$(grep -o '\\"sequence\\":[0-9]*' <<<"$reply" | head -1 | sed 's/.*://')

# The second profile's agent: one tool server run over a fixed script.
second=(
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'
  "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"tovanel\",\"arguments\":{\"op\":\"preview-invitation\",\"invitation\":\"$link\"}}}"
  "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"tovanel\",\"arguments\":{\"op\":\"start-join\",\"session\":\"$session\"}}}"
  "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"tovanel\",\"arguments\":{\"op\":\"start-run\",\"session\":\"$session\"}}}"
  "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"tovanel\",\"arguments\":{\"op\":\"input\",\"session\":\"$session\",\"kind\":2,\"target\":1,\"data\":[]}}}"
)
printf '%s\n' "${second[@]}" | TOVANEL_PROFILE="$work/second" "$bin/tovanel-mcp" >"$work/second.out"
mapfile -t answers <"$work/second.out"
for i in "${!second[@]}"; do
  printf '2> %s\n' "${second[$i]}"
  printf '2< %s\n' "${answers[$i]:-}"
done

echo
echo "# Back in the first profile: the change wait returns with the other profile's click."
tool "{\"op\":\"wait-changes\",\"after\":{\"generation\":\"$generation\",\"sequence\":$sequence}}"
tool "{\"op\":\"frame\",\"session\":\"$session\"}"
# The view is bytes; its texts are in them as they are.
count_2=$(printf 'Count: 2' | od -An -tu1 | tr -s ' ' | sed 's/^ //; s/ $//; s/ /,/g')
if grep -q "$count_2" <<<"$reply"; then
  echo "# The first profile's view now reads \"Count: 2\": one click from each profile."
fi
