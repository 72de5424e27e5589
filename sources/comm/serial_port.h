// The serial line of a com session: a terminal device under /dev opened with the connection's
// speed, data bits, parity, stop bits and flow control, read without ever waiting, written in
// bounded steps, and given back the settings it had before the open when it is closed. The
// serial dialog lists the machine's serial devices through the same object.
//
// Every terminal-settings call is checked and read back: a speed the device does not take fails
// the open; other settings it does not take (a pseudo-terminal keeps neither 7 data bits nor
// parity) are named in the status line. A hang-up or read error of the device is a lost
// connection, reported once.
#pragma once

#include <termios.h>

#include <vector>

#include <cstdint>

struct Session;

constexpr int SERIAL_PORTS_MAX = 10;
constexpr int SERIAL_NAME_SIZE = 128;
constexpr int SERIAL_PATH_SIZE = 1024;
// Flag of serial_open: no error box (the caller tells the user itself, or nobody).
constexpr int SERIAL_OPEN_QUIET = 2;
constexpr int SERIAL_DRAIN_LIMIT_MS = 3000;
// The port number (the stored index plus 1), the device as given or opened, and the reason.
// The device is named as the user gave it, in quotes, and followed by " -> " and the device it
// leads to when that is another path ("ttyS0" -> /dev/ttyS0).
constexpr const char* SERIAL_OPEN_ERROR = "Can not Open COM Port %d (Device %s): %s";
constexpr const char* SERIAL_LINE_LOST = "The serial line %s was lost: %s";

struct SerialPort {
    int fd = -1;
    // The device's settings as they were before the open, given back at close.
    termios saved{};
    bool saved_valid = false;
    // The settings last asked of the device (what was passed to tcsetattr).
    termios requested{};
    // Enumeration.
    int found = 0;
    int next = 0;
    char names[SERIAL_PORTS_MAX][SERIAL_NAME_SIZE] = {};
    char paths[SERIAL_PORTS_MAX][SERIAL_PATH_SIZE] = {};
    // Line settings of the connection.
    int port_index = 0;
    int speed = 0;
    char parity = 'N';
    int data_bits = 8;
    int stop_bits = 1;
    // The loss of the device has been reported; further reads answer nothing.
    bool loss_reported = false;
    // The device opened, and its name for the messages (see SERIAL_OPEN_ERROR).
    char path[SERIAL_PATH_SIZE] = {};
    char shown[2 * SERIAL_PATH_SIZE + 8] = {};
};

// Line settings of a connection's parity parameter: 0 to 4 give 8 data bits with N, E, O, S, M;
// 5 to 9 give 7 data bits with the same letters; any other value 8 and N.
void serial_parity_setting(int parameter, char* parity, int* data_bits);
// The termios speed constant of a speed in bits per second; 0 when the system has none.
speed_t serial_speed_constant(int bits_per_second);
// Every speed in bits per second the line can be set to, slowest first.
std::vector<int> serial_speeds();
// Whether a serial-device-name may be opened: a plain name, no "/" and not "." or "..".
bool serial_device_name_allowed(const char* name);

SerialPort* serial_alloc();
void serial_free(Session* session, SerialPort* port);
// Opens the serial-device-name (a name in /dev, or an absolute path that leads to a character
// device under /dev) with the connection's settings: 1, or 0 after the error message (an error box unless flags hold SERIAL_OPEN_QUIET).
int serial_open(Session* session, SerialPort* port, int flags);
// Applies the connection's current settings to the open device: 1, or 0 when the device did not
// take the speed (its settings are left as they were) or is not open.
int serial_reconfigure(Session* session, SerialPort* port);
// The bytes read, 0 when none are waiting, -1 - errno once when the device is lost.
int serial_read(Session* session, SerialPort* port, uint8_t* buffer, int size);
// The bytes written; waits for room in short steps while window events run, and gives up after
// the send time-out. -1 when nothing could be written because of an error.
int serial_write(Session* session, SerialPort* port, const uint8_t* bytes, int count);
int serial_send_break(Session* session, SerialPort* port);
// Waits until the output has been sent, at most SERIAL_DRAIN_LIMIT_MS.
void serial_drain(Session* session, SerialPort* port);
// Gives the device back its own settings and closes it: 1.
int serial_close(Session* session, SerialPort* port);
// The modem-control lines: 1 when the device took the change, 0 when not.
int serial_set_rts(Session* session, SerialPort* port, int on);
int serial_set_dtr(Session* session, SerialPort* port, int on);
// Lists up to SERIAL_PORTS_MAX devices of the device folder: ttyUSB*, ttyACM*, then the ttyS*
// ports with a UART. 0, or -1 when the folder cannot be read.
int serial_enumerate_ports(SerialPort* port);
// Copies the next listed name into buffer (SERIAL_NAME_SIZE bytes) and advances: 0, or -1 with
// an empty buffer after the last.
int serial_next_port(SerialPort* port, char* buffer);
// The folder that serial_enumerate_ports lists (null: "/dev"), for tests.
void serial_set_scan_folder(const char* folder);
