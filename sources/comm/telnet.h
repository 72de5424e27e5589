// The telnet protocol of the telnet family (telnet, tn3270, tn5250, and the external telnet
// program's pipe): the sender adds the encoding (IAC doubling, NUL after CR, end-of-record
// marks, TN3270E headers); the receiver strips it, answers option negotiation and the
// subnegotiations that identify the terminal (TTYPE, NEW-ENVIRON for TN5250E, TN3270E device
// type and functions, the private option 111 and the private Tandem LINEMODE form) and hands the
// data on one record at a time. The negotiation state lives in the connection's SocketTable.
#pragma once

#include <cstdint>

struct Session;
struct SocketTable;

// Telnet commands.
enum : uint8_t {
    TELNET_SE = 240,
    TELNET_NOP = 241,
    TELNET_DM = 242,
    TELNET_BRK = 243,
    TELNET_IP = 244,
    TELNET_AO = 245,
    TELNET_AYT = 246,
    TELNET_EC = 247,
    TELNET_EL = 248,
    TELNET_GA = 249,
    TELNET_SB = 250,
    TELNET_WILL = 251,
    TELNET_WONT = 252,
    TELNET_DO = 253,
    TELNET_DONT = 254,
    TELNET_IAC = 255,
    TELNET_EOR = 239,
};

// Telnet options.
enum : uint8_t {
    OPT_BINARY = 0,
    OPT_ECHO = 1,
    OPT_SGA = 3,
    OPT_TIMING_MARK = 6,
    OPT_TTYPE = 24,
    OPT_EOR = 25,
    OPT_NAWS = 31,
    OPT_LINEMODE = 34,
    OPT_NEW_ENVIRON = 39,
    OPT_TN3270E = 40,
    // A private option: the host asks whether this is a display or a printer, and its name.
    OPT_DEVICE_KIND = 111,
};

// Receive states beside the command bytes 250 to 254 and EOR.
constexpr int TELNET_STATE_DATA = 0;
constexpr int TELNET_STATE_SUBNEG = 1;
constexpr int TELNET_STATE_IAC = 6;

// The TN3270E function list offered: printer sessions (SCS, responses, BIND image, data
// stream control, sysreq) and displays (BIND image, responses, sysreq).
constexpr uint8_t TN3270E_PRINTER_FUNCTIONS[] = {3, 1, 0, 2, 4};
constexpr uint8_t TN3270E_DISPLAY_FUNCTIONS[] = {0, 2, 4};

// Texts of a rejected TN3270E device.
constexpr const char* DEVICE_INVALID_NAME = "Invalid device name \"%s\"";
constexpr const char* DEVICE_INVALID_TYPE = "Invalid device type \"%s\"";
constexpr const char* DEVICE_IN_USE = "Device \"%s\" in use";
constexpr const char* DEVICE_CONNECT_ERROR = "Error connecting to device type \"%s @ %s\"";

// Flags are those of session_write. Answers the result of send_to_host, 0 for the flag-only
// calls (SSCP-LU on and off).
int telnet_send(Session* session, SocketTable* table, const uint8_t* bytes, int length, int flags);
// Works the received buffer in place from the table's position: answers the data bytes left at
// the front of the buffer (one record at most), or an IBM event code.
int telnet_receive(Session* session, SocketTable* table, uint8_t* buffer, int length);

// IAC command (2 bytes) and IAC command option (3 bytes); the result of send_to_host.
int telnet_send_command(Session* session, SocketTable* table, int command);
int telnet_send_option(Session* session, SocketTable* table, int command, int option);
// 1 when IAC BRK, IP, AO or NOP went out.
int telnet_send_break(Session* session, SocketTable* table);
int telnet_send_interrupt(Session* session, SocketTable* table);
int telnet_send_abort_output(Session* session, SocketTable* table);
// Under TN3270E, the response to the record just worked, when the host asked for one: with a
// reason, the negative response (for ERROR-RESPONSE and ALWAYS-RESPONSE alike); with -1, the
// positive response that ALWAYS-RESPONSE waits for. 1 when one went out.
int telnet_send_record_response(Session* session, SocketTable* table, int reason);
int telnet_send_nop(Session* session, SocketTable* table);
// The window size (NAWS), when the host asked for it and the class is not an IBM or DG one.
void telnet_send_naws(Session* session, SocketTable* table);
void telnet_send_window_size(Session* session, SocketTable* table);
// Binary mode around a binary file transfer.
void telnet_begin_binary(Session* session, SocketTable* table);
void telnet_end_binary(Session* session, SocketTable* table);

// The terminal-type name of the emulation type and terminal id; override is the connection's
// own terminal-id text (used by the character-cell types).
const char* terminal_type_name(Session* session, const char* override_text);
