// The EHLLAPI server: programs on this machine drive a session by writing a request into a block
// of the shared session table and naming this instance's process id in the block's target word;
// the idle tick serves one request per pass and the cleared target word tells the client that
// the reply is complete.
//
// A request is copied out of the shared block before it is served and the reply copied back
// afterwards, so a client that scribbles on its block while the request runs cannot change what
// the server reads half-way. Every length and position from a client is checked against the
// data area and the screen; nothing is written past the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptInterp;

constexpr int EHLLAPI_DATA_SIZE = 9600;
// The 1001 screen-text service copies at most this many bytes after its 56-byte record.
constexpr int EHLLAPI_SCREEN_TEXT_MAX = 9544;
// The longest any of the keyboard and host waits (TWAIT) lasts.
constexpr int EHLLAPI_WAIT_LIMIT_MS = 60000;

// One request as the client wrote it: function number, length, position (the return code on
// the way back) and the data string.
struct EhllapiRequest {
    int32_t function;
    int32_t length;
    int32_t position;
    char data[EHLLAPI_DATA_SIZE];
};
static_assert(sizeof(EhllapiRequest) == 9612, "a request block's layout is shared with clients");
static_assert(offsetof(EhllapiRequest, data) == 12, "a request block's layout is shared with clients");

// Return codes.
enum EhllapiResult : int {
    EHLLAPI_OK = 0,
    EHLLAPI_NOT_CONNECTED = 1,  // the session has no host
    EHLLAPI_BAD_PARAMETER = 2,
    EHLLAPI_KEYBOARD_LOCKED = 4,
    EHLLAPI_INHIBITED = 5,  // also: target field protected
    EHLLAPI_FELL_ON_PROTECTED = 6,  // also: a write cut off at the end of the screen
    EHLLAPI_BAD_POSITION = 7,
    EHLLAPI_NOT_STARTED = 8,
    EHLLAPI_OIA_UPDATED = 21,
    EHLLAPI_PS_UPDATED = 22,
    EHLLAPI_BOTH_UPDATED = 23,
    EHLLAPI_NOT_FOUND = 24,
    EHLLAPI_NO_KEY = 25,
    EHLLAPI_HOST_EVENT = 26,
    EHLLAPI_FIELD_EMPTY = 28,
    EHLLAPI_BAD_OPTION = 9999,
};

// ---- Serving.

// Serves the shared block (0..25): copies it in, runs it, copies the reply back and clears the
// block's target word, which tells the client. A request that waits (for the keyboard, a pause,
// a key) is kept and answered by a later ehllapi_serve_next; a request its client withdrew (the
// target word cleared, or the block rewritten by another client) gets no reply. 1, or 0 when
// the table is not attached or the index is outside the blocks.
int ehllapi_serve_request(int block);
// One pass of the idle tick: ends the waits whose time, event or key has come (all of them when
// the program is quitting), drops the withdrawn ones, frees the blocks of clients that have
// ended, and serves one request addressed to this instance that is not waiting already: the
// first after the block it served last, so that every waiting client is served in turn.
void ehllapi_serve_next();
// Answers every waiting request as if its time were up (the program closes).
void ehllapi_end_waits();
int ehllapi_waiting_requests();
// Runs one request in place; its return code goes into `position`. It runs unattended (see
// UnattendedScope), whatever the function: nothing it leads to waits for a person.
void ehllapi_run(EhllapiRequest* request);

// ---- The session parameters (function 9) and the server state.

enum EhllapiSearchFrom { SEARCH_ALL, SEARCH_FROM };
enum EhllapiAttributes { ATTRIBUTES_AS_BLANKS, ATTRIBUTES_AS_BYTES, ATTRIBUTES_AS_NULLS };
enum EhllapiWaitMode { WAIT_TIMED, WAIT_LONG, WAIT_NONE };

struct EhllapiParameters {
    bool end_of_text;  // "STREOT": strings end at the end-of-text character
    char eot;          // 0 when none
    EhllapiSearchFrom search_from;
    bool search_backward;
    EhllapiAttributes attributes;
    bool interrupt_pause;  // "IPAUSE"
    EhllapiWaitMode wait_mode;
    bool extended_attributes;  // "EAB"
    bool translate;            // "XLATE"
    char escape;
    int timeout;  // seconds, stored only
    char client_key[9];
    // Accepted and stored, without further effect.
    bool quiet;
    bool no_config_size;
    int access;  // the last of the write-access keywords
    bool trace;
    bool physical_connect;
    bool new_oia;
    bool no_display;
};

const EhllapiParameters& ehllapi_parameters();
// Function 9: reads the keywords of text (length bytes); answers how many were read.
int ehllapi_set_session_parameters(const char* text, int length);
// Function 21: every parameter and the server state back to their defaults.
void ehllapi_reset_system();

// ---- Notes and questions from the rest of the program.

void ehllapi_note_ps_update();
void ehllapi_note_oia_update();
// The exit check refused to close because a client is attached.
void ehllapi_note_close_request(int requested);
bool ehllapi_keystroke_intercept_active();
bool ehllapi_intercept_aid_only();
// Whether a key code is an attention key for the "D" intercept, in the current class.
bool ehllapi_is_aid_key(int code);
// Whether the presentation space changed since the flag was last cleared.
bool ehllapi_ps_updated();
void ehllapi_set_ps_updated();

// ---- Keys.

// Function 3: runs the keystroke string (length bytes) with its mnemonics. No modal window
// opens meanwhile (see UnattendedScope): printing goes without the print dialog, and a session
// whose host has gone is not connected again. Answers EHLLAPI_NOT_CONNECTED when a key found
// the session without a host (it was dropped), else EHLLAPI_OK.
int ehllapi_send_key(const char* text, int length);
// The mnemonic letters of a key code ("E" for ENTER, "AF" for erase input, "" without one), as
// function 51 reports an intercepted key.
const char* ehllapi_key_mnemonic(int code);

// Calls a script command procedure with the words as they are (no substitution); its code.
using MslCommand = int (*)(void*, ScriptInterp*, int, char**);
int ehllapi_call_command(MslCommand command, const std::vector<std::string>& words);

// ---- Presentation space.

// PS positions (1-based, row by row) and the cells of the character-cell classes, whose lines
// have a stride of their own.
int ehllapi_ps_to_buffer_pos(int position);
int ehllapi_buffer_to_ps_pos(int position);
// Mirrors a position on a reversed screen; a position off the screen is answered as it is.
int ehllapi_rtl_position(int position);
// The colour maps of the copy functions' colour byte.
void ehllapi_init_color_maps();

int ehllapi_cell_output_byte(int offset);
int ehllapi_field_attribute_byte(int attribute, int format);
int ehllapi_color_attribute_byte(int offset);
int ehllapi_attribute_flags_byte(int offset);

// The presentation-space functions; each answers its return code.
int ehllapi_copy_ps(EhllapiRequest* request);                 // 5
int ehllapi_search_ps(EhllapiRequest* request, bool field);   // 6, 30
int ehllapi_copy_ps_to_string(EhllapiRequest* request);       // 8
int ehllapi_copy_oia(EhllapiRequest* request);                // 13
int ehllapi_query_field_attribute(EhllapiRequest* request);   // 14
int ehllapi_copy_string_to_ps(EhllapiRequest* request);       // 15
int ehllapi_find_field(EhllapiRequest* request, bool length); // 31, 32
int ehllapi_copy_string_to_field(EhllapiRequest* request);    // 33
int ehllapi_copy_field_to_string(EhllapiRequest* request);    // 34
int ehllapi_set_cursor(EhllapiRequest* request);              // 40
int ehllapi_convert_position(EhllapiRequest* request);        // 99
int ehllapi_screen_request(EhllapiRequest* request);          // 1001
