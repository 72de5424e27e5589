// The receive road: host data are read from the host link a pass at a time, assembled into IBM
// records, and interpreted byte by byte and run by run: file transfers and transparent printing
// take what is theirs, control characters and escape sequences go to the parser of the current
// emulation class, and printable runs are written into the screen planes by put_text. A pass
// runs inside one display bracket and one screen-update bracket, with painting batched and line
// scrolling coalesced (the pending-scroll pair).
#pragma once

#include <cstdint>

// The escape buffer: the bytes of the escape or control sequence being collected, at most
// ESCAPE_MAX of them, always followed by a 0.
constexpr int ESCAPE_BUFFER_SIZE = 1010;
constexpr int ESCAPE_MAX = 999;

// While set, poll_host does nothing: code that lets window events through while it runs (the
// printer writer, the connection set-up) holds it so that the receive road does not run inside.
bool host_poll_busy();
void set_host_poll_busy(bool busy);

// One receive step: answers what pump_host_data answered, or 0 when skipped.
int poll_host();
// Whether the screen is held (Hold Screen, by the user or the host): poll_host reads nothing
// then, and a reader of the connection should take no more of it either.
bool host_reading_held();
// One receive pass: 1 after a pass, 0 when nothing was read. Unless the scroll speed sets a
// pace (host_read_paced), a pass of a character-cell class reads further waiting blocks for up to
// HOST_DRAIN_SLICE_MS and is painted once.
int pump_host_data();
// From now on the host's bytes are read and dropped, not interpreted, until none has come for
// quiet_ms (at most for longest_ms): after a cancelled or failed transfer the rest of the peer's
// data in flight never reaches the screen. host_discarding() tells whether it is still on.
// A transfer whose peer's data is no text may name the host's text that follows the peer's end
// or abort: text_tail answers the offset in a dropped piece of n bytes from which all its bytes
// are text (n when none). The text at the end of what was dropped (the shell's prompt) is then
// shown once the line has been quiet. ended, when given, is called once the dropping ends (the
// line quiet, the longest time passed, the user typed, or another discard started).
using HostTextTail = int (*)(const uint8_t* data, int n);
using HostDiscardEnded = void (*)();
// peer_mark, when given, hears of a host's mark of a flush of its output (a telnet Data Mark)
// before the bytes that follow it are judged.
using HostPeerMark = void (*)();
void host_discard_until_quiet(int quiet_ms, int longest_ms, HostTextTail text_tail = nullptr,
                              HostDiscardEnded ended = nullptr, HostPeerMark peer_mark = nullptr);
// Bytes a transfer read from the host but did not take, dropped as the discard drops a block.
void host_discard_bytes(const uint8_t* data, int n);
bool host_discarding();
// Ends the dropping at once: the user typed, and the echo of it must reach the screen. The text
// kept from the end of what was dropped is shown all the same, before anything the host sends
// later. A call waiting for a quiet line runs now too, before the typed bytes go.
void host_discard_stop();
// Calls call once the host has sent nothing for quiet_ms (at most after longest_ms), or when the
// user types first; the bytes that come meanwhile are shown as ever. A transfer gives the line
// back its mode so once the peer program has gone, whose own restoring of its terminal would
// otherwise undo it.
void host_call_when_quiet(int quiet_ms, int longest_ms, HostDiscardEnded call);
constexpr int HOST_DRAIN_SLICE_MS = 20;
// Whether smooth scroll or a limited scroll speed holds a pass to one block of host_read_limit.
bool host_read_paced();
// Whether the last pass stopped on its time slice while blocks were still coming, so that more
// data may be waiting: the window then runs the next pass as soon as its events are served.
bool host_drain_cut_short();
// While an IBM block is interpreted: whether it is a record cut because it outgrew the receive
// buffer (its rest follows in the next block).
bool ibm_record_was_cut();
// The bytes one pass reads at most: the scroll speed's lines times the margin width (one line
// under smooth scroll), 30000 at most.
int host_read_limit();

// Hands a block to the emulation of the class. data may be changed in place.
void process_host_data(uint8_t* data, int length, int cls);
// The same for bytes that are received bytes already: no UTF-8 decoding.
void process_received_data(uint8_t* data, int length, int cls);
// The same for received bytes that the watchers of the host's data were offered when they were
// read (a transfer that held them back hands them to the screen later): not offered again.
void process_seen_host_data(uint8_t* data, int length, int cls);
// interpret_host_data with the host-batch flag set for its duration.
void interpret_host_batch(uint8_t* data, int start, int length);
// The interpreter of data[start] .. data[start + length - 1]. data may be changed in place.
void interpret_host_data(uint8_t* data, int start, int length);
// Hands one byte to the parser of the class.
void dispatch_host_char(int cls, int byte);
// Writes a printable run at the write position (cursor, block-mode write position or print
// position), with wrapping, right-to-left writing and push typing.
void put_text(const uint8_t* data, int start, int length, bool double_byte);

// Decodes the UTF-8 text of buffer[0 .. length - 1] in place into received bytes; answers the
// new length, at most capacity (a sequence left open by the previous block may add one blank,
// so capacity should be length + 1). The decoder state carries over to the next block.
int decode_utf8_input(uint8_t* buffer, int length, int capacity);
void reset_utf8_decoder();

// True for a C0 code: 0 to 31, or 1 to 31 while NUL is displayable (mode 343).
bool is_ignored_control(int byte);
// True when the user-preferred supplemental set is a national set (mode 160 off, mode 178 from
// 33 to 61).
bool is_national_upss();

// ---- Pending scroll: lines scrolled in the planes and operations done since the screen was
// last painted; while it is non-zero writes only count, and flush_pending_scroll catches up.
int pending_scroll_lines();
int pending_scroll_operations();
void add_pending_scroll(int lines, int operations);
void clear_pending_scroll();
void flush_pending_scroll();
// The lines a pass may scroll before the display catches up: 1 under smooth scroll, else the
// scroll speed (mode 95).
int scroll_speed_lines();

// ---- The escape buffer.
void escape_reset();
// False, storing nothing, when the buffer already holds ESCAPE_MAX bytes.
bool escape_append(int byte);
// escape_append for each of n bytes.
void escape_append_bytes(const uint8_t* bytes, int n);
// The buffer holds lead followed by the n bytes of text (as much as fits), as escape_reset,
// escape_append and escape_append_bytes would leave it.
void escape_set_sequence(int lead, const uint8_t* text, int n);
// Drops the last byte; false when empty.
bool escape_unappend();
// The last byte; 0 when empty.
int escape_last();
const char* escape_buffer();
int escape_length();

// ---- Deferred wrap: the last character went into the last column and the wrap to the next line
// waits for the next character.
bool get_pending_wrap();
void clear_pending_wrap();

// ---- Push typing: left-to-right characters typed into right-to-left text are pushed, the
// cursor staying put, until a right-to-left character comes.
void overstrike_begin();
void overstrike_end();
bool overstrike_active();
int overstrike_count();
// Moves the cursor back over the pushed characters and forgets them.
void overstrike_flush();
// Removes the character pushed last; false when there was none (the backspace is not consumed).
bool overstrike_backspace();
