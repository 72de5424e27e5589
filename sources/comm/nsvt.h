// The NS/VT virtual-terminal protocol over TCP port 1570 (HP hosts): terminal input is framed
// into data messages, held while the host writes and sent with its next read request; the
// host's control messages are answered; the text of the host's write messages goes to the
// terminal with the line end its carriage-control byte asks for.
//
// Every message starts with an 8-byte header: a 16-bit big-endian length (header included),
// the byte 2, the type, 0, the subtype and the 16-bit id of the host's last read request.
// Lengths, counts and fields come from the host and are checked against the message that
// carries them; nothing is read or written outside a message or a buffer.
#pragma once

#include <cstdint>

struct Session;
struct SocketTable;

constexpr int NSVT_PORT = 1570;
constexpr int NSVT_HEADER_SIZE = 8;
// The body of the second answer to a host's type 0 subtype 1 message holds the answerback.
constexpr int NSVT_ANSWERBACK_MAX = 51;
constexpr int NSVT_STATUS_ANSWER_SIZE = 71;
constexpr int NSVT_TYPE10_ANSWER_SIZE = 42;
// Shown once when input held while the host writes no longer fits the output buffer.
constexpr const char* NSVT_INPUT_FULL =
    "The input held until the host reads again is full; what is typed now is not sent.";

int nsvt_connect(Session* session, SocketTable* table, const void* owner, int flags);
void nsvt_disconnect(Session* session, SocketTable* table);
// Reads from the host and answers the terminal text found in the messages (written over the
// front of the buffer), or the receive code when the read gave no bytes.
int nsvt_read(Session* session, SocketTable* table, uint8_t* buffer, int size, int* record);
// Works count received bytes (with any partial message kept from before); the text bytes
// written over the front of buffer, at most size.
int nsvt_process_input(Session* session, SocketTable* table, uint8_t* buffer, int count, int size);
// Terminal output; answers length (nothing happens for length <= 0).
int nsvt_session_write(Session* session, SocketTable* table, const uint8_t* bytes, int length);
// 1 when sent; 0 while the host has no read request outstanding.
int nsvt_send_control(Session* session, SocketTable* table, int value);
int nsvt_send_break(Session* session, SocketTable* table);
