#!/usr/bin/env bash
# The roads that read what a host, a peer or a local program sends, and what the fuzz targets
# reach of them over their committed seeds: each target runs every seed once (libFuzzer's
# -runs=0) and reports the functions of the code it was built from, with how many of the seeds'
# runs entered each and the edges (branches, the sanitizers' checks among them) they took
# (-print_coverage), and, for the roads that name a line, the source lines of each function's
# instrumented places they ran and did not (-print_full_coverage). For each road the report
# names the functions of it that each of its targets reaches; it fails when one of them is
# reached by none of the road's targets.
#   tests/fuzz/coverage.sh [FOLDER]
# FOLDER holds the built targets (melvoro_<name>_fuzz); build/test/tests/fuzz by default, the
# sanitized clang build of the tests.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
targets_dir=${1:-$source_dir/build/test/tests/fuzz}
targets_dir=$(cd "$targets_dir" && pwd)

# road | targets | functions: extended regular expressions on the functions' names, each of which
# must be reached, matched against the names without "(anonymous namespace)::" ("^name\\(" finds
# the function itself). A branch that only some inputs take is named by a function only it calls,
# or, where it calls none, by one of its lines: NAME@LINE, where LINE is an extended regular
# expression on the source lines ("\\s" for a space) and the first line of the function NAME
# that it finds must have run. A line counts where the build put a place of its own (the start
# of a branch, a call), as the full listing shows.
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
  # ---- The sends' judges of what comes in place of an answer, the script file reader and the
  # button writer, the Wyse 60 skip over a protected cell. Work on these roads renames and adds
  # functions: a merge brings these lines in step with the code it keeps.
  "ZMODEM send on a network link: every control byte escaped, and the host's text in place of an answer|send|^zm_tx_escape_all\\( ^zm_host_text_in_place_of_answer@receiver_gone\\s=\\strue ^zm_receiver_answered\\( ^go_back_to\\( ^zm_tx_answer\\("
  "Kermit send: the stray bytes where an answer should come, judged in each wait|send|^awaits_only_answers\\( ^judge_stray@Stray::maybe ^has_host_text\\( ^end_at_host_text\\( ^judge_from\\( ^let_text_through\\("
  "script files: the reader (byte order mark, lone CR, zero byte) on the roads the start, the menu and a setup's load take, and a stop noted|keyfiles|^read_script_file@result_reset\\(interp\\) ^drop_byte_order_mark\\( ^end_lines_at_lone_cr\\( ^kbd_run_keyboard_file@script_run_file ^run_setup_companion_file\\( ^run_saved_script_file\\( ^note_file_not_loaded\\("
  "button and Tapdeck files: the writer and its merge into the user's file|keyfiles|^func_write_file\\( ^writeDefinitions\\( ^definitionText ^labelWord ^scriptWord\\( ^script_quote_word\\( ^save_script_file\\( ^script_file_commands\\( ^rewrite_script_file\\( ^merge_definitions\\( ^script_command_words\\("
  "Wyse 60: text aimed at a protected cell passes it, a run stops before one|wyse|^wyse_skip_protected\\(\\) ^put_run@w\\.col\\s\\+=\\sw\\.rtl"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A ran=()
# The full listing describes every place of the program, which takes a target about a minute more:
# only the targets of a road that names a line give it.
declare -A by_line=()
for road in "${roads[@]}"; do
  IFS='|' read -r name targets functions <<<"$road"
  if [[ $functions == *@* ]]; then
    for t in $targets; do
      by_line[$t]=-print_full_coverage=1
    done
  fi
done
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
      ${by_line[$t]:-} "$source_dir/tests/fuzz/corpus/$t" >"$work/$t.coverage" 2>&1) || {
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
  python3 - "$source_dir" "$name" "$functions" "${outs[@]}" <<'EOF' || failed=1
import os, re, sys

source_dir, road, functions = sys.argv[1:4]
outputs = [a.split("=", 1) for a in sys.argv[4:]]
head = re.compile(r"^(?:UN)?COVERED_FUNC: hits: (\d+) edges: (\d+/\d+) (.*) (\S+):(\d+)$")
print(f"== {road}")
reached = {}
for t, stem in outputs:
    text = open(stem + ".coverage", errors="replace").read().splitlines()
    # The full listing, where there is one, gives each function two lines, the source lines of its
    # places not run (U) and run (C); the summary after it names the functions in the same order.
    full = text.index("FULL COVERAGE:") + 1 if "FULL COVERAGE:" in text else None
    summary = text.index("COVERAGE:", full or 0)
    functions_listed = [m for m in map(head.match, text[summary + 1:]) if m]
    ran_lines = [set() for _ in functions_listed]
    if full is not None:
        ran_lines = [set(int(n) for n in text[i + 1].split()[1:])
                     for i in range(full, summary - 1, 2) if text[i].startswith("U")]
        if len(ran_lines) != len(functions_listed):
            sys.exit(f"{t}: the full listing does not match the functions named")
    reached[t] = [(m.group(1), m.group(2), m.group(3), m.group(4), int(m.group(5)), lines)
                  for m, lines in zip(functions_listed, ran_lines) if int(m.group(1)) > 0]

def line_of(path, start, pattern):
    """The number of the first line from start on that pattern finds in the file, or None."""
    # The build may name the sources relative to its folder.
    if not os.path.isabs(path):
        path = os.path.join(source_dir, re.sub(r"^(\.\.?/)+", "", path))
    try:
        lines = open(path, errors="replace").read().splitlines()
    except OSError:
        return None
    for number in range(start, len(lines) + 1):
        if re.search(pattern, lines[number - 1]):
            return number
    return None

missing = []
for required in functions.split():
    pattern, _, line_pattern = required.partition("@")
    # A name is matched without the anonymous namespace, so that "^name" finds the function
    # itself and not the lambdas and templates that name it.
    found = [(t, f) for t, funcs in reached.items() for f in funcs
             if re.search(pattern, f[2].replace("(anonymous namespace)::", ""))]
    # The shortest name a target reaches for each: the function rather than its lambdas.
    shortest = {}
    for t, f in found:
        if t not in shortest or len(f[2]) < len(shortest[t][2]):
            shortest[t] = f
    shown = []
    for t, (hits, edges, name, path, start, ran) in shortest.items():
        if not line_pattern:
            shown.append(f"  {t:9} {name}  hits {hits}  edges {edges}")
            continue
        number = line_of(path, start, line_pattern)
        if number is None:
            shown.append(f"  NO SUCH LINE: {required} (in {name} from {path}:{start})")
            missing.append(None)
        elif number in ran:
            shown.append(f"  {t:9} {name}  line {number}: /{line_pattern}/")
    if not shown:
        missing.append(required)
    for line in shown:
        print(line)
for m in missing:
    if m:
        print(f"  NOT REACHED: {m}")
sys.exit(1 if missing else 0)
EOF
done
if ((failed)); then
  echo "some roads are not reached over the committed seeds" >&2
  exit 1
fi
echo "every road is reached over the committed seeds"
