#!/usr/bin/env bash
# The roads that read what a host, a peer or a local program sends, and what the fuzz targets
# reach of them over their committed seeds: each target runs every seed once (libFuzzer's
# -runs=0) and reports the functions of the code it was built from, with how many of the seeds'
# runs entered each and the edges (branches, the sanitizers' checks among them) they took
# (-print_coverage). For each road the report names the functions of it that each of its targets
# reaches; it fails when one of them is reached by none of the road's targets.
#   tests/fuzz/coverage.sh [FOLDER]
# FOLDER holds the built targets (melvoro_<name>_fuzz); build/test/tests/fuzz by default, the
# sanitized clang build of the tests.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
targets_dir=${1:-$source_dir/build/test/tests/fuzz}
targets_dir=$(cd "$targets_dir" && pwd)

# road | targets | functions: extended regular expressions on the functions' names, each of which
# must be reached. A branch that only some inputs take is named by a function only it calls.
roads=(
  "a transfer's end: the judge of the peer's last bytes|receive send|drop_peer_data_until_quiet PeerEndScanner::reset PeerEndScanner::text_from PeerEndScanner::take\\( PeerEndScanner::take_zmodem PeerEndScanner::end_header PeerEndScanner::to_outside PeerEndScanner::allow_stops_at_subpacket_edges"
  "a transfer's end: the host's text after the peer's to the screen|receive send|host_discard_until_quiet host_discard_bytes discarded_length take_discarded_text scanner_text_from"
  "X/Y/ZMODEM send: the receiver's answers|send|zm_tx_wait_start zm_tx_receiver_init zm_tx_zfile zm_tx_sync zm_tx_stream drain_reverse drop_answers_to_other_copies zm_tx_block\\( zm_tx_blocks zm_tx_end_of_file zm_tx_finish"
  "telnet: binary mode asked for a transfer and given back|telnet|session_begin_binary_transfer session_end_binary_transfer telnet_begin_binary telnet_end_binary"
  "SSH: the relay of the commands' output to the screen|sshrelay|command_output_descriptor command_output_flush pass_on_command_output write_screen_text_held log_marker"
  "scripts: the nesting limit and the completeness scan|msl|nesting_enter command_complete word_end"
  "EHLLAPI: the window requests (103; 104 moves, sizes, shows and asks)|ehllapi|window_coordinates window_status window_size_fits window_set_geometry sys_set_mouse_event_ehllapi"
  "EHLLAPI: the shared table's server (claims, requests, a reply kept until its named client reads it, ended clients freed)|ehllapi|ehllapi_claim_block ehllapi_send_request ehllapi_serve_next ehllapi_serve_request ehllapi_end_waits shm_begin_answer shm_finish_answer ehllapi_reply_state ehllapi_release_block ehllapi_withdraw_request shm_free_blocks_of_ended_clients shm_request_client_gone shm_drop_request"
  "saves: the program's keys merged into the user's files|files|save_ini_file merge_ini_sections IniDocument::merge_section IniDocument::remove_owned_keys IniDocument::append_section IniDocument::remove_section write_connection_file\\( save_connection_list connection_list_store\\( connection_list_delete kbd_save_keyboard_file\\( script_file_commands rewrite_script_file replace_file_text"
  "Hold Screen: the host's bytes kept while the screen is held, and read on its release|wyse|keep_held_back take_held_back interpret_held_back"
  "5250: the fields of a restored screen|ibm5250|restore_command restore_field order_restore_cell ibm_5250_field_orders"
  "3270: a record with one byte after its structured fields rejected|ibm3270|ibm_structured_field_loop reject_stray_byte"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A ran=()
failed=0
for road in "${roads[@]}"; do
  IFS='|' read -r name targets functions <<<"$road"
  for t in $targets; do
    [[ -n ${ran[$t]:-} ]] && continue
    program=$targets_dir/melvoro_${t}_fuzz
    if [[ ! -x $program ]]; then
      echo "missing target: $program" >&2
      exit 2
    fi
    # The run works in a folder of its own, as the fuzz runs do.
    mkdir -p "$work/$t/tmp"
    (cd "$work/$t" && TMPDIR=$work/$t/tmp "$program" -runs=0 -max_len=70000 -print_coverage=1 \
      "$source_dir/tests/fuzz/corpus/$t" >"$work/$t.coverage" 2>&1) || {
      echo "the $t target failed on its seeds:" >&2
      tail -40 "$work/$t.coverage" >&2
      exit 2
    }
    ran[$t]=1
  done
  outs=()
  for t in $targets; do
    outs+=("$t=$work/$t")
  done
  python3 - "$name" "$functions" "${outs[@]}" <<'EOF' || failed=1
import re, sys

road, functions = sys.argv[1:3]
outputs = [a.split("=", 1) for a in sys.argv[3:]]
head = re.compile(r"^COVERED_FUNC: hits: (\d+) edges: (\d+/\d+) (.*) \S+:\d+$")
print(f"== {road}")
reached = {t: [m.groups() for m in map(head.match, open(stem + ".coverage", errors="replace"))
               if m and int(m.group(1)) > 0]
           for t, stem in outputs}
missing = []
for pattern in functions.split():
    found = [(t, f) for t, funcs in reached.items() for f in funcs if re.search(pattern, f[2])]
    if not found:
        missing.append(pattern)
    for t, (hits, edges, name) in found:
        print(f"  {t:9} {name}  hits {hits}  edges {edges}")
for m in missing:
    print(f"  NOT REACHED: {m}")
sys.exit(1 if missing else 0)
EOF
done
if ((failed)); then
  echo "some roads are not reached over the committed seeds" >&2
  exit 1
fi
echo "every road is reached over the committed seeds"
