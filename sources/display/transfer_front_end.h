// The front end of the file-transfer protocols for the menus and the scripts: choosing the
// protocol and the file, the status-line texts, the File Transfer Status window and its progress
// fields, the abort and the end notice. The engines sit behind hooks (display_hooks.h).
#pragma once

#include <cstdint>

// TransferProtocol codes. 1, 3, 4 and 8 name no protocol.
enum TransferProtocol : int {
    TRANSFER_XMODEM = 0,
    TRANSFER_YMODEM = 2,
    TRANSFER_KERMIT = 5,
    TRANSFER_ASCII = 6,
    TRANSFER_ZMODEM = 7,
    TRANSFER_BINARY = 9,
    TRANSFER_INDFILE = 111,
};

// The value fields of the File Transfer Status window.
enum TransferField : int {
    TRANSFER_FIELD_FILE_NAME = 15,
    TRANSFER_FIELD_FILE_COUNT = 16,
    TRANSFER_FIELD_BLOCK = 17,
    TRANSFER_FIELD_BYTES = 18,
    TRANSFER_FIELD_SIZE = 19,
    TRANSFER_FIELD_PERCENT = 20,
    TRANSFER_FIELD_RATE = 21,
    TRANSFER_FIELD_ERRORS = 22,
};

// Starts a send or receive. Without a file name the send or receive dialog asks for protocol and
// file (a cancel starts nothing and keeps the protocol). Answers the file name only for the text
// protocols (6, 9), which the caller starts itself; null otherwise. The result of the engine is
// then sys_last_transfer_result(). A start while a transfer runs is refused with a message.
const char* sys_start_file_transfer(const void* window, int protocol, const char* file,
                                    bool receive);
// 1 when the last start was carried out (X/Y/ZMODEM: ended well; Kermit: started), else 0.
int sys_last_transfer_result();
// The protocol chosen in the last transfer dialog, or given to the last start.
int sys_get_transfer_protocol();
// An IND$FILE send (receive 0) or receive with the stored settings. Answers the engine's result.
int sys_start_indfile_transfer(const void* window, int receive, int option);
// The end of a Kermit or IND$FILE transfer: the status line says how it ended and the status
// window closes. ok false names the failure, followed by the reason when one is given; a receive
// names the files that did not arrive (missing: then it is no success) and where the others went.
void sys_end_transfer_notice(bool ok = true, const char* reason = nullptr,
                             const char* missing = nullptr, const char* place = nullptr);
// The status window's Cancel: asks the running engine to stop.
void sys_abort_transfer();
// Shows the values that changed since the last update, while the status window is shown.
void sys_update_transfer_progress(const void* window, const char* file, int64_t block,
                                  int64_t size, int64_t bytes, int64_t errors, int64_t files);
// Forgets the values shown, so the next update shows them all.
void sys_reset_transfer_progress();
// True from a start until its end (an X/Y/ZMODEM transfer only inside its start).
bool sys_transfer_running();
