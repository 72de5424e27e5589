// The process-global state of the 3270 emulation, shared by the files of this folder only (the
// presentation space, the data-stream reader, the inbound records and the end of record). It
// is owned by ibm_screen.cpp, which puts it back to its start values for a fresh process.
#pragma once

#include <cstdint>

constexpr int IBM_AID_NONE = 0x60;

// Terminal modes that the 3270 emulation reads or sets.
enum : int {
    IBM_MODE_SCREEN_REVERSED = 77,
    IBM_MODE_UNSCALED = 86,
    IBM_MODE_TERMINAL_ID = 93,
    IBM_MODE_RECORD_ON_SCREEN = 152,
    IBM_MODE_OUTPUT_WRITTEN = 141,
    IBM_MODE_ALTERNATE_ENABLED = 174,
    IBM_MODE_GRAPHICS = 171,
    IBM_MODE_REPLY_CCSID = 172,
    IBM_MODE_CHARACTER = 187,
    IBM_MODE_USER_FONT = 194,
    IBM_MODE_TN3270E = 264,
    IBM_MODE_NON_SNA_WAIT = 277,
    IBM_MODE_PRINTER_HOST_DATA = 300,
    IBM_MODE_MOUSE_OUTSIDE_FIELDS = 335,
};

// Setup keys read directly.
enum : int {
    IBM_SETUP_ALTERNATE_ROWS = 94,
    IBM_SETUP_ALTERNATE_COLS = 95,
    IBM_SETUP_INVISIBLE_FIELD_SHOW = 191,
    IBM_SETUP_PROCESS_NULLS = 194,
};

// Record commands by their internal number.
enum : int {
    IBM_CMD_NONE = 0,
    IBM_CMD_WRITE = 1,
    IBM_CMD_READ_BUFFER = 2,
    IBM_CMD_ERASE_WRITE = 5,
    IBM_CMD_READ_MODIFIED = 6,
    IBM_CMD_ERASE_WRITE_ALTERNATE = 13,
    IBM_CMD_READ_MODIFIED_ALL = 14,
    IBM_CMD_ERASE_ALL_UNPROTECTED = 15,
};

struct IbmState {
    // Presentation space.
    bool unformatted = true;
    bool sscp_lu = true;
    bool blink = false;
    bool explicit_size = false;
    int explicit_rows = 0;
    int explicit_cols = 0;
    bool alternate_withdrawn = false;
    bool pending_cursor = false;
    int pending_row = 1;
    int pending_col = 1;
    // Reader of the current record: bytes rec[0 .. end) of which pos is next; sf_end is the end
    // of the structured field being read (== end outside structured fields).
    const uint8_t* rec = nullptr;
    int length = 0;
    int pos = 0;
    int end = 0;
    bool sf_pending = false;
    int sf_end = 0;
    int command = IBM_CMD_NONE;
    bool write_done = false;
    bool sf_mode = false;
    bool output_flag = false;
    bool new_record = true;
    // A buffer address beyond the screen ended the write of this record.
    bool address_error = false;
    // The record was not carried out: an unknown command, a write without its WCC, a
    // structured field that cannot be worked.
    bool command_rejected = false;
    bool pending_reset = true;
    // Inbound records.
    int last_aid = IBM_AID_NONE;
    bool inbound_invalid = true;
    int last_inbound_length = 0;
    bool last_inbound_in_pieces = false;
    bool reply_sent = false;  // a read-buffer or query reply went out during this record
    int reply_mode = 0;
    bool attribute_types_requested = false;
    // Resets.
    bool no_key_since_reset = false;
};

IbmState& ibm_state();
