// The Kermit protocol: one file at a time, sent to the host's Kermit, received from it, or
// asked of its server by name (GET). A transfer starts from the transfer front end and then
// advances on received host data (kermit_receive_data, from the host-data road) and on the
// idle tick's time-out check; it ends through the front end's end notice.
//
// Our own Send-Init offers no long packets and no windows, so we send short packets one at a
// time; as the receiver we take long packets and sliding windows of up to 6 when the host asks.
// A received file is written to "<name>.part" and takes its final name only once the host has
// ended it with "Z"; a failed or aborted receive keeps the ".part" file.
#pragma once

#include <cstdint>

// Retries of one packet before the transfer gives up with "E".
constexpr int KERMIT_RETRY_LIMIT = 10;
// The shortest wait for the host, in seconds, before a packet is tried again (the host's own
// time-out applies when it is longer).
constexpr int KERMIT_LOCAL_TIMEOUT_S = 10;
// After the host's own text in place of an answer, a send takes its receiver for gone once no
// answer has come for the wait above and this many seconds more. A live receiver whose answer
// the line spoiled into something like text answers again at its own time-out, the TIME our
// Send-Init asks for (KERMIT_LOCAL_TIMEOUT_S), counted from that spoiled answer.
constexpr int KERMIT_TEXT_GRACE_S = 5;
// The largest sliding window we agree to.
constexpr int KERMIT_WINDOW_MAX = 6;

// Starts a send of the file; 1 started, 0 not (the reason is shown and the end notice given).
int kermit_send_file(const char* path);
// Starts a receive. A name of "" or "*" takes the host's name in the current folder, a name
// ending in "/" or "/*" the host's name in that folder; any other name is used as typed.
int kermit_receive_file(const char* name);
// Starts a receive by asking the host's Kermit server for host_name.
int kermit_get_file(const char* name, const char* host_name);
bool kermit_is_active();
// 1 when the last transfer ended well.
int kermit_last_result();
// Received host bytes; answers how many were taken. After the transfer's last packet the rest
// belongs to the emulation. While a send waits for its answer, the host's own text (a job
// notice, a wall line) is the screen's too: the count stops before it, the emulation takes the
// next byte, and the bytes after that are offered here again.
int kermit_receive_data(const uint8_t* bytes, int count);
// The user's abort: "E" to the host, the transfer ends.
void kermit_abort();
// Tries the last packet again, or gives up, when the host has been silent too long. Called by
// the idle tick and by a script waiting for the transfer.
void kermit_check_timeout();
// Closes the files and forgets the transfer (emulator teardown).
void kermit_free();

// Reduces a file name chosen by the host to a plain name (printable, no folder part). False
// when nothing usable is left or the name is refused as one of the program's own files.
bool kermit_plain_name(const char* host_name, char* out, int size);
