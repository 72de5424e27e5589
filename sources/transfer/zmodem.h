// The X/Y/ZMODEM engine. A transfer runs to its end inside zm_start_send or zm_start_receive,
// which build a command-line style argument vector ("sz" "sb" "sx" / "rz" "rb" "rx") for the
// send or receive main routine. While it waits or writes, the engine lets the window handle its
// pending events; the caller holds the host poll so that the engine is the only reader.
//
// Bytes go out through the transfer link and come back through its read side. Received files
// are written to "<name>.part" and take their final name once the sender has ended the file;
// a name the sender chose is reduced to a plain name inside the receive folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "settings/host_files.h"
#include "transfer/progress_pacing.h"

// Frame types.
enum : int {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
    ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
    ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18, ZSTDERR = 19,
};

// Reader results besides a frame type.
enum : int {
    ZM_ERROR = -1,
    ZM_TIMEOUT = -2,
    ZM_NO_CARRIER = -3,
    ZM_GARBAGE = -4,
    ZM_GOT_CAN = 280,  // five CAN in a row inside an escape
    ZM_CRCE = 360,     // end of frame, a header follows
    ZM_CRCG = 361,     // frame goes on, no answer wanted
    ZM_CRCQ = 362,     // frame goes on, ZACK wanted
    ZM_CRCW = 363,     // end of frame, ZACK wanted
};

constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = 0x18;
constexpr int ZM_GARBAGE_LIMIT = 1400 + 9600;
constexpr int ZM_RING_SIZE = 32768;
constexpr int ZM_FILE_NAME_SIZE = 303;
constexpr int ZM_LOCAL_PATH_SIZE = 1024;
constexpr int ZM_SUBPACKET_SIZE = 1148;
// Room for a reason that names a file (up to 255 bytes) and the system's words.
constexpr int ZM_ERROR_TEXT_SIZE = 700;
constexpr int ZM_FILE_BUFFER_SIZE = 65536;
// Bytes of the cancel sequence: 10 CAN, 10 backspaces, CR, LF.
constexpr int ZM_CANCEL_LENGTH = 22;
// Bytes of host text in place of a receiver's answer that show the receiver has gone.
constexpr int ZM_HOST_TEXT_BYTES = 2;
// The most of such text kept for the screen while the send waits for its receiver to answer.
constexpr size_t ZM_HELD_HOST_TEXT_MOST = 4096;

struct ZmodemTransfer {
    // ---- Control, progress and byte I/O.
    bool active = false;
    char file_name[ZM_FILE_NAME_SIZE] = {};
    int32_t bytes_transferred = 0;
    int32_t progress_steps = 0;
    int32_t file_size = 0;
    ProgressPacing progress_pacing;
    uint32_t error_count = 0;
    int32_t out_count = 0;
    uint32_t in_count = 0, in_pos = 0;
    int32_t file_number = 0;
    bool abort_request = false;
    uint8_t out_buffer[8192] = {};
    uint8_t in_buffer[8192] = {};
    bool cancel_sent = false;
    // The link refused our bytes, went down, or the window is closing: the transfer ends.
    bool link_failed = false;
    // Of those, the link was still up when it took no more of our bytes: the host stopped
    // reading, and the session goes on without the transfer.
    bool link_stalled = false;
    // A receive heard a header or block from a sender (else its failure says none answered).
    bool heard_sender = false;
    // Why a file of a send could not be opened: the first such reason, said when none could.
    std::string send_problem;
    // The line was asked for binary mode: only once the peer program has spoken, by when it has
    // saved its terminal's modes, so that what it puts back as it leaves is what it found.
    bool binary_asked = false;
    // A send has reached the file's data: from now on a flush of the host's output means that
    // the receiver has reset its terminal and gone.
    bool watching_receiver = false;
    // The receiver of a send cancelled or went away: the send stops at once and sends nothing
    // more, not even its own cancel, which would only reach the host's shell.
    bool receiver_cancelled = false;
    // The receiver of a send went without a word: the host's own text came in place of its
    // answer, and no answer followed within the answer's time-out. Nothing more is sent either.
    bool receiver_gone = false;
    // A ZMODEM send over a link that holds data on its way escapes every control byte of its
    // data, so that what a receiver that quits leaves to the host's shell can end no line there.
    // Text on the host's terminal in place of the receiver's headers is no end by itself: a
    // receiver that still answers has text beside it (a job's notice, its own progress). Bytes
    // of such text read in a row; when a run of them first came since the receiver's last
    // header (-1: none since); the text held for the screen until the receiver answers.
    bool guarding_shell = false;
    int host_text_bytes = 0;
    int64_t host_text_since_ms = -1;
    std::string held_host_text;
    // When the receiver's last header came (-1: none yet).
    int64_t answered_ms = -1;
    // When the window's events were last handled (-1: not yet).
    int64_t window_served_ms = -1;

    // ---- Protocol state.
    char local_path[ZM_LOCAL_PATH_SIZE] = {};
    uint8_t subpacket[ZM_SUBPACKET_SIZE] = {};
    int last_reverse_byte = 0;
    int receive_timeout = 600;
    int rx_frame_encoding = 0;
    int rx_frame_type = 0;
    int rx_header_length = 4;
    int rx_data_count = 0;
    uint8_t rx_header[16] = {};
    uint8_t tx_header[16] = {};
    int32_t rx_pos = 0, tx_pos = 0;
    int send_frame_check = 0;  // 0 CRC-16, 1 CRC-32, 2 CRC-32 with run-length encoding
    int tx_data_check = 0;
    int rx_data_check = 0;
    bool var_headers = false;
    int null_count = 0;
    char attention[36] = {};
    bool text_option = false;
    uint8_t ring[ZM_RING_SIZE + 100] = {};
    int ring_block = 0;  // offset of the current block in the ring
    bool zmodem_in_use = false;
    int line_rate = 9600;
    int32_t send_window = 0, window_spacing = 0, window_count = 0, last_ack_pos = 0;
    int retry_count = 0;
    char last_error[ZM_ERROR_TEXT_SIZE] = {};
    bool escape_mask[33] = {};
    int can_seek = 1;
    int32_t ring_fill_pos = 0;
    int32_t ring_start_pos = 0;  // the ring holds the file from here (or fill - ring size) on
    int previous_byte = 0;
    bool crc_mode = false;
    bool xmodem_send = false;
    bool first_block = false;
    int block_length = 128;
    bool streaming_xmodem = false;
    // XMODEM/YMODEM sending: the smoothed time in milliseconds from a block's last byte written
    // to its ACK (below 0 until a block has been answered) for blocks of the length measured,
    // and the blocks sent again because their answer was late: soon after that round trip, or
    // after a whole time-out.
    double block_round_trip_ms = -1;
    int round_trip_block_length = 0;
    int32_t blocks_sent_again_early = 0;
    int32_t blocks_sent_again_after_timeout = 0;
    bool eof_sent = false, ring_eof = false;
    int files_opened = 0;
    int32_t receiver_buffer_length = 16384;
    int receiver_caps = 0;
    int32_t send_pos = 0, highest_read_pos = 0;
    bool want_crc32 = true;
    uint8_t conversion_option = 0, management_option = 0, transport_option = 0;
    int exit_code = 0;
    int32_t last_sync_pos = 0;
    int sync_repeats = 0;
    // The data from the last synchronisation position went again and the receiver has not
    // answered for it yet: its requests for that position until then were sent before it saw
    // the data, while the old stream still reached it, and are no repeats. Each such request
    // stands for some of the old stream the receiver passed over, so there can be no more of
    // them than that stream had subpackets: the rest are repeats.
    bool resend_unconfirmed = false;
    int32_t requests_before_resend_left = 0;
    bool batch_receive = false;
    int next_rx_header = ZRINIT;
    std::FILE* send_file = nullptr;
    bool escape_all = false;
    bool no_zmodem = false;
    const char* program_name = "sz";
    int receive_window = 1400;
    int32_t bytes_received = 0, bytes_left = 2000000000, mod_time = 0, file_mode = 0;
    int binary_receive = 1;
    int xmodem_block_length = 128;
    uint8_t rx_conversion = 0, rx_management = 0, rx_transport = 0;
    // The received file's descriptor (that of received.fd while it is open).
    int receive_fd = -1;
    // Received data waiting to be written to the file: the file takes it in large pieces, not
    // one subpacket at a time.
    uint8_t file_buffer[ZM_FILE_BUFFER_SIZE] = {};
    int file_buffered = 0;
    bool text_ended = false;  // a Ctrl-Z ended the text of a text receive
    // Where the receive's files go and which did not arrive; the file being received.
    ReceiveBatch batch;
    ReceiveFile received;
    // An XMODEM/YMODEM receive stopped with every block read answered or cancelled: its sender
    // waits and sends no data after the cancel.
    bool stopped_between_blocks = false;
};

// ---- Entry points. protocol: 0 XMODEM, 2 YMODEM, anything else ZMODEM.
// 1 when the transfer succeeded, 0 when it failed (the reason is in zm_last_error).
int zm_start_send(ZmodemTransfer& ctx, int protocol, const char* path);
int zm_start_receive(ZmodemTransfer& ctx, int protocol, const char* path, bool text);
void zm_request_abort(ZmodemTransfer& ctx);
bool zm_is_active(const ZmodemTransfer& ctx);
void zm_update_progress(ZmodemTransfer& ctx);
void zm_init_context(ZmodemTransfer& ctx);
void zm_reset_context(ZmodemTransfer& ctx);

// The process's one context, created on first use.
ZmodemTransfer& zm_context();
// The window side's calls on the process's context.
int zm_start_send_file(int protocol, const char* path);
int zm_start_receive_file(int protocol, const char* path, int text);
void zm_request_abort_current();
bool zm_is_active_current();
const char* zm_last_error_current();
// The files of the last receive that did not arrive, with the reasons ("" when none).
const char* zm_skip_note_current();
// Where the files of the last receive went ("" when none arrived).
const char* zm_place_note_current();
void zm_term();

// ---- Main routines (argument vectors as on a command line).
ZmodemTransfer& zm_sz_main(ZmodemTransfer& ctx, int argc, const char* const* argv);
ZmodemTransfer& zm_rz_main(ZmodemTransfer& ctx, int argc, const char* const* argv);

// ---- Byte I/O.
void zm_out_byte(ZmodemTransfer& ctx, uint8_t byte);
void zm_flush(ZmodemTransfer& ctx);
void zm_write_raw(ZmodemTransfer& ctx, const uint8_t* bytes, int count);
// A byte from the host, or ZM_TIMEOUT: zm_read_byte waits a time-out in the engine's units
// (see zm_timeout_ms), zm_read_byte_within at most limit_ms milliseconds.
int zm_read_byte(ZmodemTransfer& ctx, int timeout);
int zm_read_byte_within(ZmodemTransfer& ctx, int64_t limit_ms);
// Lets the window handle its pending events, unless it did so a moment ago.
void zm_serve_window(ZmodemTransfer& ctx);
int zm_check_input(ZmodemTransfer& ctx);
// A byte read in place of a header while a send that guards the host's shell is in its data,
// or ZM_TIMEOUT when the wait for one ran out. A run of text (the host's prompt, a message, the echo of the data, a job's notice) is held
// for the screen; true once such text has come for the whole answer's time-out with no header
// of the receiver's since: the receiver has then gone, and nothing more is sent, not even a
// cancel.
bool zm_host_text_in_place_of_answer(ZmodemTransfer& ctx, int byte);
// A header came from the receiver: text before it was the host's beside a live receiver, and
// goes to the screen.
void zm_receiver_answered(ZmodemTransfer& ctx);
// Text that came in place of an answer, seen since the receiver's last header.
bool zm_host_text_seen(const ZmodemTransfer& ctx);
// Shows the held host text on the screen (and forgets it).
void zm_show_host_text(ZmodemTransfer& ctx);
void zm_cancel(ZmodemTransfer& ctx);
int zm_abort_transfer(ZmodemTransfer& ctx);
// Milliseconds that a wait of the given time-out units lasts.
int zm_timeout_ms(int units);

// ---- Framing.
uint16_t zm_crc16_update(uint16_t crc, uint8_t byte);
uint32_t zm_crc32_update(uint32_t crc, uint8_t byte);
// CRC-32 of a buffer (initial 0xFFFFFFFF, final inversion).
uint32_t zm_crc32(const uint8_t* data, int length);
// CRC-16/XMODEM of a buffer.
uint16_t zm_crc16(const uint8_t* data, int length);
const char* zm_frame_name(int type);

void zm_send_escaped(ZmodemTransfer& ctx, uint8_t byte);
void zm_send_hex_header(ZmodemTransfer& ctx, int length, int type, const uint8_t* header);
void zm_send_bin_header(ZmodemTransfer& ctx, int length, int type, const uint8_t* header);
void zm_send_data(ZmodemTransfer& ctx, const uint8_t* bytes, int count, int end_code);
void zm_send_attention(ZmodemTransfer& ctx);
int zm_read_header(ZmodemTransfer& ctx, uint8_t* header);
// A whole frame came from the peer program: the line is asked for binary mode (once).
void zm_peer_has_spoken(ZmodemTransfer& ctx);
int zm_read_data(ZmodemTransfer& ctx, uint8_t* buffer, int limit);
int zm_read_escaped(ZmodemTransfer& ctx);
int zm_read_7bit(ZmodemTransfer& ctx);
int zm_read_hex(ZmodemTransfer& ctx);
// The four header bytes as a little-endian position, and back.
void zm_pos_to_header(int32_t pos, uint8_t* header);
int32_t zm_header_to_pos(const uint8_t* header);

// Reduces a name the sender chose to a plain name (printable, no folder part); a name that came
// without attributes has its "/" turned into "_" first. False when nothing usable is left, the
// name is refused as one of the program's own files, or it does not fit in size bytes.
bool zm_plain_name(const char* sender_name, bool with_attributes, char* out, int size);
