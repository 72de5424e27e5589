// The 3270 data stream from the host: a record's command byte and write control character, the
// orders that follow a write, and the 12- and 14-bit buffer addresses. Records come whole from
// the receive road; only a record that outgrew the receive buffer arrives in pieces, and then an
// order cut off at the end of one piece is read again at the front of the next.
#pragma once

#include <cstdint>

#include "ibm/ibm_screen.h"

// Orders.
enum : int {
    ORDER_PT = 0x05,
    ORDER_GE = 0x08,
    ORDER_FF = 0x0C,
    ORDER_CR = 0x0D,
    ORDER_SO = 0x0E,
    ORDER_SI = 0x0F,
    ORDER_SBA = 0x11,
    ORDER_EUA = 0x12,
    ORDER_IC = 0x13,
    ORDER_NL = 0x15,
    ORDER_EM = 0x19,
    ORDER_DUP = 0x1C,
    ORDER_SF = 0x1D,
    ORDER_FM = 0x1E,
    ORDER_ESC = 0x27,
    ORDER_SA = 0x28,
    ORDER_SFE = 0x29,
    ORDER_SCS = 0x2B,
    ORDER_MF = 0x2C,
    ORDER_TRANSPARENT = 0x35,
    ORDER_RA = 0x3C,
};

// Write control character bits.
constexpr int WCC_RESET_MDT = 0x01;
constexpr int WCC_KEYBOARD_RESTORE = 0x02;
constexpr int WCC_ALARM = 0x04;

// Buffer addresses: the offset of two address bytes, -1 when the top bits are 10.
int ibm_decode_buffer_address(int b1, int b2);
// Writes the two bytes of an address at buffer[index]; answers index + 2.
int ibm_encode_buffer_address(uint8_t* buffer, int index, int offset);
// The 3270 code of a 6-bit value (address halves and attribute bytes).
int ibm_address_code(int value);

// The receive road's entry points.
int ibm_data_stream_notify(const uint8_t* block, int length, bool character_mode);
// Interprets one record (or one piece of a record that outgrew the buffer); answers the bytes
// consumed.
int ibm_data_stream_input(const uint8_t* data, int length);

// The reader of the current record.
int ibm_next_byte();
int ibm_available();
void ibm_skip_bytes(int n);

void ibm_process_wcc();
void ibm_apply_attribute_pair(int order, int type, int value, IbmCell* cell);
// Erase/write (alternate): the screen to its new size, erased; no WCC.
void ibm_erase_write(bool alternate);
void ibm_erase_all_unprotected();
// The order loop over the reader's bytes up to its end; answers the index up to which the record
// was consumed.
int ibm_order_loop();
// Sets the output flag (the receive road, for character-mode data).
void ibm_set_output_flag(int value);
// Runs the command of an outbound 3270 data-stream structured field (write, erase/write,
// erase/write alternate, erase all unprotected) with its WCC; false for any other command, or
// for a write without its WCC, which reject the record.
bool ibm_run_outbound_command(int code);
// The rest of the record is not carried out, and the host hears that it was rejected.
void ibm_reject_record();
