// The Tandem 6530 emulation (class 15): a scrolling conversational terminal with display memory,
// and a 24-row block-mode page terminal with a protected submode whose screen is divided into
// fields. The engine writes printable host bytes itself and hands every other byte here.
//
// Cells carry the emulation's data in three planes: the cell code (2080 marks a video-attribute
// position), the attribute plane (the rendition bits and 0x20 protected) and the first extra
// plane (0x40 field attribute cell, 0x01 modified, 0x02 no automatic skip).
#pragma once

#include <cstdint>
#include <string>

// ---- Modes of this emulation beside those of term_modes.h.
constexpr int TANDEM_MODE_PROTECTED = 201;
constexpr int TANDEM_MODE_HALF_DUPLEX = 202;
constexpr int TANDEM_MODE_EDIT_KEYS_TO_HOST = 203;
constexpr int TANDEM_MODE_204 = 204;
constexpr int TANDEM_MODE_RETURN_AS_KEY = 205;
constexpr int TANDEM_MODE_206 = 206;
constexpr int TANDEM_MODE_SERVICE_NAME_PENDING = 262;
constexpr int TANDEM_MODE_SERVICE_NAME_SENT = 263;

// Field bits of the first extra plane.
constexpr int TANDEM_EXT_MODIFIED = 0x01;
constexpr int TANDEM_EXT_NO_SKIP = 0x02;
constexpr int TANDEM_EXT_FIELD = 0x40;
// The cell code of a video-attribute position.
constexpr int TANDEM_VIDEO_CODE = 2080;
// The largest data part of one block-mode packet.
constexpr int TANDEM_PACKET_DATA = 252;

// ---- Host data.
// One byte of host data that the engine did not write itself.
void tandem_host_char(int byte);
// Whether a sequence is being collected.
bool tandem_sequence_pending();
// Drops a sequence being collected.
void tandem_parser_to_ground();

// ---- Fields.
bool tandem_field_flag();
bool tandem_is_field_start(int offset);
// Copies the attribute and the no-skip bit of a cell (of the cell before it when from_previous)
// to the cells that follow, up to the next field start.
void tandem_field_bounds(int offset, int from_previous);
void tandem_spread_field_attributes();
bool tandem_is_protected(int row, int col);
// The Tandem video attribute byte as attribute-plane bits.
int tandem_video_attribute(int video);

// ---- Cursor and screen actions the keyboard shares.
void tandem_new_line();
void tandem_horizontal_tab();
void tandem_back_tab();
void tandem_cursor_right();
// The last written row of display memory becomes at least the cursor row.
void tandem_track_last_line();

// ---- Modes, reports and transmission.
void tandem_show_status();
void tandem_enter_block();
void tandem_enter_conversational();
void tandem_return_to_conversational();
void tandem_show_state();
void tandem_host_eot_enq();
void tandem_reset();
// The hard-reset key: the session is disconnected, then the class resets.
void tandem_reset_with_disconnect();
// The status text of the modes ("KBD LOCK", "BLOCK I ", ...).
const char* tandem_status_text();
// The bytes the Return key sends in conversational character mode (CR when none was set).
std::string tandem_return_string();
// Whether a reply went out since the host's last block.
bool tandem_reply_sent();
// The connection type was looked up again (telnet changes framing and acknowledgements).
void tandem_refresh_telnet_flag();
// While printing for the host: Ctrl-Y ends the printer controller and gives back the print
// destination a hand-over replaced. Answers 3 when the byte ended it, else 0.
int tandem_printer_end_check(int byte);

// ---- Keyboard.
// A TermKeyCode with its modifier bits (0, 0x200, 0x400 or 0x800), and the character source.
void tandem_key(int key, int source);
// The Return key's action with a modifier (0, 0x200 Shift or 0x400 Ctrl).
void tandem_return_action(int modifier);
// The function-key message of a code at the cursor, sent as typed keys are (block mode locks
// the keyboard).
void tandem_send_function_key(int code);
// Sends bytes the keyboard made: the line editor first in Linemode, and the keyboard locks in
// block mode.
void tandem_send_bytes(const uint8_t* data, int length);
