// Script recording: what the user does in a session (the connection made, typed text and keys,
// pastes into IBM screens, cursor moves by mouse, the host's readiness in IBM sessions, the
// session's close) becomes script text in one buffer of the process, which can be played or
// saved as a script file.
//
// Recording is on while terminal mode 104 is on and mode 105 (paused) is off; every hook below
// writes nothing otherwise. The buffer grows as needed: nothing typed is ever dropped.
#pragma once

#include <string>

// The terminal modes of the recorder.
constexpr int RECORD_MODE_ON = 104;
constexpr int RECORD_MODE_PAUSED = 105;

// The header every recording starts with.
constexpr const char* RECORD_HEADER = "#\n# This script file was recorded automatically.\n#\n\n";

constexpr const char* RECORD_SAVE_ERROR = "Unable to open script file";
constexpr const char* RECORD_SAVED = "Script Saved";
constexpr const char* RECORD_STOPPED = "Script Recording Stopped";
constexpr const char* RECORD_STARTED = "Script Recording Started";
constexpr const char* RECORD_BUFFER_FULL = "Script recording buffer full";
// Stands where input typed at the SSH client's own questions (a password, a key's pass phrase,
// an answer to the server's question) was left out: a replay does not type it.
constexpr const char* RECORD_HIDDEN_INPUT_NOTE =
    "# Typed at a question of the SSH client (a password, pass phrase or answer): not recorded\n";

// The Save Recorded Script question.
constexpr const char* RECORD_SAVE_CAPTION = "Record Script";
constexpr const char* RECORD_SAVE_FILTER = "Script Files";
constexpr const char* RECORD_SAVE_PATTERN = "*.msl";
constexpr const char* RECORD_SAVE_EXTENSION = "msl";

// Made with the emulator and freed with it (an emulator creation step). alloc answers 1, or 0
// when the buffer cannot be had.
int record_buffer_alloc();
void record_buffer_free();

// Without a file: starts recording (emptying the buffer) or stops it; a stop also saves to the
// file of "-on-stop-recording" and runs its program. With a file: stops a running recording and
// saves the buffer to the file, whole and readable by the user alone (a typed password may be in
// it). Answers 1, or 0 when saving failed: the user has been told, the old file is kept and the
// recording stays stopped.
int record_toggle(const char* file);
// Save Recorded Script: asks for a file (the default extension is "msl") and saves to it.
void record_save_asked();
// Runs the recorded text as one script command string.
void record_play();
// The recorded text.
const std::string& record_text();

// The hooks through which the rest of the program reports what the user does.
// A typed key: a character (below 256) or a key code with its modifier bits.
void record_key(int code);
// Text sent as keys: each byte as a typed character.
void record_send_text(const char* bytes, int length);
// Text pasted into an IBM screen at row, column.
void record_paste(int row, int col, const char* text, int length);
// The cursor moved to row, column by the mouse.
void record_cursor(int row, int col);
// A host data block received; counted in 3270 sessions, written as a "wait record" line before
// the next recorded line.
void record_note_host_block();
// The 5250 host has locked the keyboard ("wait system" in 5250 sessions only).
void record_wait_system();
void record_session_close();
// The connection just made: its settings and the "session open" that replays it.
void record_connection_preamble();

// Appends a line (or lines) of text: an open send line is closed first, and a pending host
// block count written as its "wait record" line.
void record_append(const char* text);
