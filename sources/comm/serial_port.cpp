/*
 * Drives a terminal device as a session's connection. Opening resolves the configured name, checks
 * the speed, opens the device without blocking, saves its settings and applies the connection's;
 * reads and writes then use that descriptor until close puts the saved settings back. The
 * SerialPort carries the state between calls, and a descriptor of -1 means closed. Open and
 * reconfigure share one routine that sets the line, reads it back and rolls back when the speed
 * was refused. Helpers pass the reason of a failure in errno, so it is kept across calls that
 * could overwrite it. Listing ports needs the object but no open device.
 */
#include "comm/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "settings/connection_params.h"
#include "settings/message_box.h"
#include "settings/window_bridge.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/host_io.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "unicode/unicode.h"

namespace {

constexpr const char* device_folder = "/dev";
constexpr int flow_xonxoff = 1;
constexpr int flow_hardware = 2;

// Used by the enumeration and its UART test alone. device_path builds on the fixed folder instead,
// so a changed scan folder does not change what serial_open reaches.
std::string scan_folder = device_folder;

void reset_scan_folder() { scan_folder = device_folder; }

const ProcessStateReset reset_serial{&reset_scan_folder};

// termios speeds are codes, not numbers: on Linux B9600 does not have the value 9600. A configured
// speed therefore has to go through this table in both directions.
struct SpeedEntry {
    int bits_per_second;
    speed_t constant;
};

// The speeds of the system's termios. 7200, 14400 and 28800 have no constant here.
constexpr SpeedEntry speeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Indexed by the parity parameter modulo 5, so the order of the letters is part of the stored
// setting. Parameter 7 gives index 2, the letter O, and 7 data bits.
constexpr char parity_letters[] = "NEOSM";

// Takes the line settings from the connection into the port. Reconfiguring leaves the port index
// alone, so it stays the one the device was opened under.
void load_settings(Session* session, SerialPort* port, bool with_port_index) {
    if (with_port_index)
        port->port_index = get_session_param(session, CP_PORT_NUMBER);
    port->speed = get_session_param(session, CP_BAUD_RATE);
    // The stored value is a choice and not a count: 1 means two stop bits, and anything else, 2
    // included, means one.
    port->stop_bits = get_session_param(session, CP_STOP_BITS) == 1 ? 2 : 1;
    serial_parity_setting(get_session_param(session, CP_PARITY), &port->parity, &port->data_bits);
}

// Makes the line raw: no echo, line editing, signal characters or line-end translation. Only the
// named bits are touched, so whatever else the device had set stays as it was.
void apply_line_settings(const SerialPort* port, termios* t, speed_t speed) {
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOCTL | ISIG | ICANON | IEXTEN | NOFLSH);
    // CREAD turns the receiver on. CLOCAL makes the line ignore the carrier signal, so a device
    // wired without it is not taken for hung up.
    t->c_cflag |= CREAD | HUPCL | CLOCAL;
    // With a minimum of 0, a read that finds nothing may return 0, which is_lost_read takes for a
    // hang-up. With 1, the non-blocking descriptor reports EAGAIN instead.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 5;
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXANY | IMAXBEL | PARMRK);
    // Bytes with a framing error are dropped. With both IGNPAR and PARMRK off they would reach the
    // terminal as zero bytes.
    t->c_iflag |= IGNPAR;
    if (port->stop_bits == 2)
        t->c_cflag |= CSTOPB;
    else
        t->c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    // Cleared before the new bits go in, because a reconfigure starts from the settings in force:
    // a change from odd to even parity must lose PARODD, and CSIZE is a field of several bits that
    // cannot simply be or'ed over.
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR);
    t->c_cflag |= port->data_bits == 7 ? CS7 : CS8;
    // Mark and space parity are "stick" parity: the parity bit is always 1 (mark) or 0 (space).
    switch (port->parity) {
        case 'E': t->c_cflag |= PARENB; break;
        case 'O': t->c_cflag |= PARENB | PARODD; break;
        case 'S': t->c_cflag |= PARENB | CMSPAR; break;
        // Under CMSPAR, PARODD no longer means odd: it selects the fixed value of the parity bit,
        // set for mark and clear for space.
        case 'M': t->c_cflag |= PARENB | CMSPAR | PARODD; break;
        default: break;
    }
    cfsetispeed(t, speed);
    cfsetospeed(t, speed);
}

// Both kinds of flow control are switched off first. The two classes that return early therefore
// run without any, whatever the connection asks for, and so does a setting other than 1 or 2.
void apply_flow_control(Session* session, termios* t) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    t->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (cls == class_tandem || cls == class_hp)
        return;
    const int flow = get_session_param(session, CP_FLOW_CONTROL);
    if (flow == flow_xonxoff) {
        // IXON lets the host's XOFF stop our output; IXOFF, below, makes the system send XOFF when
        // its own input queue fills.
        t->c_iflag |= IXON;
        // The Data General terminal never sends XOFF itself.
        if (cls != class_dg)
            t->c_iflag |= IXOFF;
    } else if (flow == flow_hardware) {
        t->c_cflag |= CRTSCTS;
    }
}

std::string device_path(const char* name) { return std::string(device_folder) + "/" + name; }

// What a refused serial-device-name is told.
constexpr const char* names_accepted =
    "the name must be that of a device under /dev, such as ttyS0, or an absolute path to a "
    "character device under /dev, such as /dev/ttyUSB0 or /dev/serial/by-id/...";

// The reason of a failed open or a lost line in words.
std::string error_words(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return "no such device";
        case EACCES:
        case EPERM: return "permission denied (serial devices are usually open to the dialout group)";
        case ENOTTY: return "not a terminal device";
        case EBUSY: return "the device is in use";
        case EIO: return "input/output error";
        default: return std::strerror(error);
    }
}

constexpr const char* not_under_dev = "not a device under /dev";

// A serial-device-name and where it leads. A plain name is a device in /dev; an absolute path is
// taken when it ends at a character device under /dev (so the stable /dev/serial/by-id names
// work). Both are followed through their links, and a name that leads out of /dev is refused,
// so a link in /dev never reaches another file.
struct DeviceName {
    std::string given;     // as the user wrote it
    std::string path;      // the device to open; empty when refused
    std::string target;    // where the name leads, for the messages; empty when nowhere
    std::string refusal;   // why it was refused
};

// On return exactly one of path and refusal is filled. The checks run on the resolved path, so an
// absolute link from outside /dev is accepted when it ends at a character device inside it.
DeviceName resolve_device_name(const char* name) {
    DeviceName d;
    d.given = name ? name : "";
    const bool plain = serial_device_name_allowed(name);
    // A null or empty name is not plain, and neither starts with a slash, so both end here. So
    // does a relative path such as "serial/by-id/x".
    if (!plain && (!name || name[0] != '/')) {
        d.refusal = names_accepted;
        return d;
    }
    const std::string asked = plain ? device_path(name) : d.given;
    char resolved[PATH_MAX];
    if (!::realpath(asked.c_str(), resolved)) {
        // Only a name that asked for something in /dev is told that the device does not exist; a
        // path elsewhere that cannot be resolved is told which names are accepted.
        const bool missing = errno == ENOENT && (plain || std::strncmp(name, "/dev/", 5) == 0);
        if (plain)
            d.target = asked;
        d.refusal = missing ? error_words(ENOENT) : names_accepted;
        return d;
    }
    d.target = resolved;
    // "/dev/../tmp/x" starts with the right folder as written but resolves to "/tmp/x" and is
    // refused here. The closing slash in the comparison keeps a sibling such as "/devices" out.
    if (std::strncmp(resolved, "/dev/", 5) != 0) {
        d.refusal = not_under_dev;
        return d;
    }
    // A plain name's own device says what it is when opened (not a terminal, say); an absolute
    // path must lead to a character device.
    struct stat st {};
    if (!plain && (::stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode))) {
        d.refusal = names_accepted;
        return d;
    }
    // The resolved path is what gets opened, so the open uses the path that was checked and not
    // the name as typed.
    d.path = resolved;
    return d;
}

// The device as the messages name it: the user's name in quotes, and where it leads when that
// is another path.
std::string shown_name(const DeviceName& d) {
    std::string text = "\"" + d.given + "\"";
    // An absolute path that passes through no link resolves to itself and is shown once.
    if (!d.target.empty() && d.target != d.given)
        text += " -> " + d.target;
    return text;
}

void report_open_error(Session* session, SerialPort* port, const std::string& device,
                       const std::string& reason, int flags) {
    if (flags & SERIAL_OPEN_QUIET)
        return;
    // The texts are cut at the buffer's end, so a very long name shortens the message. The index
    // counts from 0: stored index 0 is shown as port 1.
    char text[3 * SERIAL_PATH_SIZE + 256];
    std::snprintf(text, sizeof text, SERIAL_OPEN_ERROR, port->port_index + 1, device.c_str(),
                  reason.c_str());
    session_error_box(session, text);
}

// Names the settings the device did not keep, in the status line. The speed is checked before.
void report_settings_not_taken(const termios& asked, const termios& got) {
    std::string missing;
    // Compares a setting's whole group of bits, so each setting is named once. If 7 data bits and
    // even parity were asked and the device kept 8 and none, the text reads "data bits, parity".
    auto note = [&](tcflag_t asked_bits, tcflag_t got_bits, const char* what) {
        if (asked_bits != got_bits)
            missing += missing.empty() ? what : std::string(", ") + what;
    };
    note(asked.c_cflag & CSIZE, got.c_cflag & CSIZE, "data bits");
    note(asked.c_cflag & (PARENB | PARODD | CMSPAR), got.c_cflag & (PARENB | PARODD | CMSPAR),
         "parity");
    note(asked.c_cflag & CSTOPB, got.c_cflag & CSTOPB, "stop bits");
    // The flow-control bits come from two different flag words; they can be joined in one value
    // because CRTSCTS shares no bit with IXON and IXOFF.
    note((asked.c_cflag & CRTSCTS) | (asked.c_iflag & (IXON | IXOFF)),
         (got.c_cflag & CRTSCTS) | (got.c_iflag & (IXON | IXOFF)), "flow control");
    if (missing.empty())
        return;
    const std::string text = "The serial device did not take the " + missing + " asked for";
    hook::status_set_message(text.c_str());
}

// Sets the line settings on the open device and reads them back. False (errno set, the device
// given back `restore`) when the device did not take the speed or the call failed.
bool set_line(Session* session, SerialPort* port, const termios& restore) {
    // Zero is also B0, which tells a terminal line to hang up, so it must not get as far as the
    // device. Nothing has been changed yet, so nothing needs restoring.
    const speed_t speed = serial_speed_constant(port->speed);
    if (speed == 0) {
        errno = EINVAL;
        return false;
    }
    termios t = restore;
    apply_line_settings(port, &t, speed);
    apply_flow_control(session, &t);
    port->requested = t;
    termios got{};
    // tcsetattr reports success when it could carry out any part of the request, so only reading
    // the settings back shows what the device really took.
    if (tcsetattr(port->fd, TCSANOW, &t) != 0 || tcgetattr(port->fd, &got) != 0) {
        const int e = errno;
        tcsetattr(port->fd, TCSANOW, &restore);
        errno = e;
        return false;
    }
    // EINVAL is the sign by which serial_open tells a refused speed from other failures.
    if (cfgetospeed(&got) != speed || cfgetispeed(&got) != speed) {
        tcsetattr(port->fd, TCSANOW, &restore);
        errno = EINVAL;
        return false;
    }
    report_settings_not_taken(t, got);
    return true;
}

// A read of 0 bytes is a hung-up terminal. The three errors below only mean that nothing could be
// read at this moment.
bool is_lost_read(ssize_t r) {
    if (r > 0)
        return false;
    if (r == 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// Answers -1 - error the first time and 0 afterwards, so the caller hears of a loss once. EIO, 5
// on Linux, gives -6. An error of 0 or less is reported as EIO.
int lost(SerialPort* port, int error) {
    if (port->loss_reported)
        return 0;
    port->loss_reported = true;
    char text[sizeof port->shown + 128];
    std::snprintf(text, sizeof text, SERIAL_LINE_LOST, port->shown,
                  error_words(error > 0 ? error : EIO).c_str());
    hook::status_set_message(text);
    return -1 - (error > 0 ? error : EIO);
}

// A legacy 8250 placeholder answers the port type "unknown": it has no UART behind it.
bool has_uart(const std::string& path) {
    // Opened just for the question and closed again. A port that cannot be opened counts as having
    // no UART, so one the user has no permission for is not listed.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
}

// Name order within a family: by the number after the prefix (ttyUSB2 before ttyUSB10).
bool numbered_less(const std::string& a, const std::string& b, size_t prefix) {
    const long na = std::strtol(a.c_str() + prefix, nullptr, 10);
    const long nb = std::strtol(b.c_str() + prefix, nullptr, 10);
    // Equal numbers, as in ttyS1 and ttyS01, fall back to comparing the text, so std::sort gets a
    // definite order for two different names.
    return na != nb ? na < nb : a < b;
}

// The two requests set or clear only the named bit, so changing RTS leaves DTR as it is and the
// other way round.
bool modem_line(SerialPort* port, int bit, int on) {
    if (!port || port->fd < 0)
        return false;
    int bits = bit;
    return ioctl(port->fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

}  // namespace

void serial_parity_setting(int parameter, char* parity, int* data_bits) {
    // The range is tested first because -1 % 5 is -1 in C++, which would index in front of the
    // letters.
    if (parameter < 0 || parameter > 9) {
        *parity = 'N';
        *data_bits = 8;
        return;
    }
    *parity = parity_letters[parameter % 5];
    *data_bits = parameter < 5 ? 8 : 7;
}

speed_t serial_speed_constant(int bits_per_second) {
    for (const SpeedEntry& e : speeds)
        if (e.bits_per_second == bits_per_second)
            return e.constant;
    return 0;
}

std::vector<int> serial_speeds() {
    std::vector<int> out;
    for (const SpeedEntry& e : speeds)
        out.push_back(e.bits_per_second);
    return out;
}

bool serial_device_name_allowed(const char* name) {
    if (!name || !*name || std::strchr(name, '/'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

SerialPort* serial_alloc() { return new (std::nothrow) SerialPort(); }

// Closes a descriptor that is still open but does not put the device's own settings back;
// serial_close does that and has to run before.
void serial_free(Session*, SerialPort* port) {
    if (!port)
        return;
    if (port->fd >= 0)
        ::close(port->fd);
    delete port;
}

// Expects a port that is not open, since it replaces the descriptor without looking at the old
// one. A failed attempt leaves no device open behind it.
int serial_open(Session* session, SerialPort* port, int flags) {
    if (!port)
        return 0;
    load_settings(session, port, true);
    port->loss_reported = false;
    const DeviceName device =
        resolve_device_name(get_session_string(session, CS_SERIAL_DEVICE_NAME));
    const std::string shown = shown_name(device);
    if (device.path.empty()) {
        report_open_error(session, port, shown, device.refusal, flags);
        return 0;
    }
    const std::string& path = device.path;
    const std::string speed_refused = "the speed " + std::to_string(port->speed) +
                                      " is not supported";
    // Tested before the open, so a speed without a constant, 28800 for one, is refused without
    // touching the device.
    if (serial_speed_constant(port->speed) == 0) {
        report_open_error(session, port, shown, speed_refused, flags);
        return 0;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and later reads from blocking. O_NOCTTY
    // stops the line from becoming the program's controlling terminal, and O_CLOEXEC keeps it out
    // of programs started later.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report_open_error(session, port, shown, error_words(errno), flags);
        return 0;
    }
    // A plain name has not been checked for its kind yet: "null" opens well enough but is no
    // terminal and ends here.
    if (!isatty(fd)) {
        ::close(fd);
        report_open_error(session, port, shown, error_words(ENOTTY), flags);
        return 0;
    }
    port->fd = fd;
    std::snprintf(port->path, sizeof port->path, "%s", path.c_str());
    std::snprintf(port->shown, sizeof port->shown, "%s", shown.c_str());
    if (tcgetattr(fd, &port->saved) != 0 || !set_line(session, port, port->saved)) {
        // Kept before close, which may overwrite errno. The descriptor must go back to -1, or
        // later calls would use a closed number.
        const int e = errno;
        ::close(fd);
        port->fd = -1;
        // A line that keeps another speed refused the one asked for.
        report_open_error(session, port, shown, e == EINVAL ? speed_refused : error_words(e),
                          flags);
        return 0;
    }
    // Set only after full success, because it allows serial_close to write the saved settings
    // back.
    port->saved_valid = true;
    return 1;
}

int serial_reconfigure(Session* session, SerialPort* port) {
    if (!port || port->fd < 0)
        return 0;
    load_settings(session, port, false);
    // A refused change goes back to these settings, the ones in use. port->saved is not touched,
    // so close still restores what the device had before it was opened.
    termios current{};
    if (tcgetattr(port->fd, &current) != 0)
        return 0;
    if (!set_line(session, port, current)) {
        hook::status_set_message("The serial device did not take the speed asked for");
        // The connection keeps the speed the line still has.
        const speed_t kept = cfgetospeed(&current);
        // The line's speed code is turned back into a number for the connection and the port. If
        // the table does not hold it, both keep the refused value.
        for (const SpeedEntry& e : speeds)
            if (e.constant == kept) {
                set_session_param(session, CP_BAUD_RATE, e.bits_per_second);
                port->speed = e.bits_per_second;
            }
        return 0;
    }
    return 1;
}

int serial_read(Session*, SerialPort* port, uint8_t* buffer, int size) {
    if (!port || port->fd < 0 || !buffer || size < 1 || port->loss_reported)
        return 0;
    // A zero time-out only asks what is there. Hang-up and error conditions also make the
    // descriptor ready, and the read below then gives the reason.
    pollfd p{port->fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : lost(port, errno);
    if (ready == 0)
        return 0;
    if (p.revents & POLLNVAL)
        return lost(port, EBADF);
    const ssize_t r = ::read(port->fd, buffer, static_cast<size_t>(size));
    if (!is_lost_read(r))
        return r > 0 ? static_cast<int>(r) : 0;
    return lost(port, r == 0 ? EIO : errno);
}

int serial_write(Session*, SerialPort* port, const uint8_t* bytes, int count) {
    if (!port || port->fd < 0 || !bytes || count < 1)
        return 0;
    int done = 0;
    const Stopwatch waited;
    while (done < count) {
        const ssize_t r = ::write(port->fd, bytes + done, static_cast<size_t>(count - done));
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        // Bytes already sent count for more than the error: after 40 of 100 the answer is 40.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return done > 0 ? done : -1;
        // Time runs from the start of the call and progress does not restart it, but it is looked
        // at only when the device took nothing in this round.
        if (waited.elapsed_ms() >= SEND_TIMEOUT_MS)
            break;
        pollfd p{port->fd, POLLOUT, 0};
        ::poll(&p, 1, SEND_WAIT_STEP_MS);
        // The receive road stays out: a send can be running inside it.
        const bool was_busy = host_poll_busy();
        set_host_poll_busy(true);
        window_bridge().process_events(SEND_WAIT_STEP_MS);
        // Put back and not simply cleared, since this write may itself be running inside a host
        // poll.
        set_host_poll_busy(was_busy);
    }
    return done;
}

int serial_send_break(Session*, SerialPort* port) {
    if (!port || port->fd < 0)
        return 0;
    return tcsendbreak(port->fd, 0) == 0 ? 1 : 0;
}

void serial_drain(Session*, SerialPort* port) {
    if (!port || port->fd < 0)
        return;
    // Not tcdrain: a line held by flow control, or a far end that reads nothing, would stop the
    // program there for ever.
    const Stopwatch waited;
    int queued = 0;
    while (ioctl(port->fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           waited.elapsed_ms() < SERIAL_DRAIN_LIMIT_MS) {
        // With no events asked for, poll sleeps through the step and returns early only for a
        // hang-up, an error or a bad descriptor.
        pollfd p{port->fd, 0, 0};
        if (::poll(&p, 1, SEND_WAIT_STEP_MS) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            break;
    }
}

int serial_close(Session*, SerialPort* port) {
    if (!port || port->fd < 0)
        return 1;
    if (port->saved_valid)
        tcsetattr(port->fd, TCSANOW, &port->saved);
    // Told before the close, while the number still belongs to this device; afterwards the system
    // may hand it to another file.
    hook::host_descriptor_closing(port->fd);
    ::close(port->fd);
    port->fd = -1;
    port->saved_valid = false;
    return 1;
}

int serial_set_rts(Session*, SerialPort* port, int on) {
    return modem_line(port, TIOCM_RTS, on) ? 1 : 0;
}

int serial_set_dtr(Session*, SerialPort* port, int on) {
    return modem_line(port, TIOCM_DTR, on) ? 1 : 0;
}

int serial_enumerate_ports(SerialPort* port) {
    if (!port)
        return -1;
    port->found = 0;
    port->next = 0;
    DIR* dir = opendir(scan_folder.c_str());
    if (!dir)
        return -1;
    std::vector<std::string> usb, acm, legacy;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // A name that does not fit its slot is left out, because a cut one would name another
        // device.
        if (name.size() >= SERIAL_NAME_SIZE)
            continue;
        if (name.rfind("ttyUSB", 0) == 0)
            usb.push_back(name);
        else if (name.rfind("ttyACM", 0) == 0)
            acm.push_back(name);
        else if (name.rfind("ttyS", 0) == 0)
            legacy.push_back(name);
    }
    closedir(dir);
    auto order = [](std::vector<std::string>& names, size_t prefix) {
        std::sort(names.begin(), names.end(), [prefix](const std::string& a, const std::string& b) {
            return numbered_less(a, b, prefix);
        });
    };
    // The second argument is the length of the prefix, where the number starts: 6 for ttyUSB and
    // ttyACM, 4 for ttyS.
    order(usb, 6);
    order(acm, 6);
    order(legacy, 4);
    auto add = [&](const std::string& name) {
        if (port->found >= SERIAL_PORTS_MAX)
            return;
        const std::string path = scan_folder + "/" + name;
        if (path.size() >= SERIAL_PATH_SIZE)
            return;
        _safe_strncpy(port->names[port->found], name.c_str());
        _safe_strncpy(port->paths[port->found], path.c_str());
        ++port->found;
    };
    for (const std::string& n : usb)
        add(n);
    for (const std::string& n : acm)
        add(n);
    // Legacy ports come last, so they are the ones to fall off a full list. The count is tested
    // first, so no further port is opened once the list is full.
    for (const std::string& n : legacy)
        if (port->found < SERIAL_PORTS_MAX && has_uart(scan_folder + "/" + n))
            add(n);
    return 0;
}

int serial_next_port(SerialPort* port, char* buffer) {
    if (!buffer)
        return -1;
    buffer[0] = 0;
    if (!port || port->next >= port->found)
        return -1;
    _safe_strncpy(buffer, port->names[port->next], SERIAL_NAME_SIZE - 1);
    ++port->next;
    return 0;
}

void serial_set_scan_folder(const char* folder) {
    scan_folder = folder && *folder ? folder : device_folder;
}
