#include "ibm/ibm_query.h"

#include <algorithm>
#include <cstring>

#include "settings/platform_services.h"
#include "engine/code_pages.h"
#include "engine/host_data.h"
#include "engine/host_buffers.h"
#include "engine/repaint.h"
#include "engine/term_modes.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"

namespace {

// Structured-field identifiers of the host.
enum : int {
    SF_READ_PARTITION = 0x01,
    SF_ERASE_RESET = 0x03,
    SF_SET_REPLY_MODE = 0x09,
    SF_OUTBOUND_3270DS = 0x40,
    SF_FILE_TRANSFER = 0xD0,
};

// The file transfer's test asks for a reply of its own length.
constexpr int ft_test_type = 0xD0;
constexpr int ft_test_header = 5;

IbmState& st() { return ibm_state(); }

bool on(int mode) { return is_term_mode_on(mode); }

struct Builder {
    uint8_t* p;
    int n = 0;
    void bytes(std::initializer_list<int> list) {
        for (int b : list)
            p[n++] = static_cast<uint8_t>(b);
    }
    void word(int v) { bytes({(v >> 8) & 0xFF, v & 0xFF}); }
};

// The code page of the 3270 character set and whether the CCSID goes into the reply.
int query_code_page() {
    if (get_edition_code() == 0)
        return on(TM_3270_NEW_CODE) ? 424 : 803;
    const int page = get_term_mode(TM_3270_CHARACTER_SET);
    return page > 0 ? page : 37;
}

// The screen is the one partition, 0; 0xFF addresses the terminal itself (a query).
bool known_partition(int id) { return id == 0x00 || id == 0xFF; }

// Each of these answers false for a structured field that cannot be worked: one too short for
// its parameters, naming a partition that does not exist or an operation that is not known.
bool read_partition() {
    if (ibm_available() < 2 || !known_partition(ibm_next_byte()))
        return false;
    switch (ibm_next_byte()) {
        case 0x02:
        case 0x03: ibm_send_query_reply(); return true;
        case 0x6E: ibm_read_modified(st().last_aid); return true;
        case 0xF2: ibm_read_buffer(st().last_aid); return true;
        case 0xF6: ibm_read_modified_command(); return true;
        default: return false;
    }
}

bool erase_reset() {
    // Only the alternate-size bit of the flags has a meaning.
    const int flags = ibm_available() < 1 ? 0x80 : ibm_next_byte();
    if (flags & 0x7F)
        return false;
    ibm_erase_write((flags & 0x80) != 0);
    ibm_erase_screen();
    st().reply_mode = 0;
    repaint_screen();
    return true;
}

bool set_reply_mode() {
    if (ibm_available() < 2 || !known_partition(ibm_next_byte()))
        return false;
    st().reply_mode = ibm_next_byte();
    if (st().reply_mode == 1 || st().reply_mode == 2)
        st().attribute_types_requested = true;
    return true;
}

// The outbound 3270 data stream: the partition and a command, whose orders and characters
// follow; true when they are to be read.
bool outbound_3270ds() {
    if (ibm_available() < 2 || !known_partition(ibm_next_byte())) {
        ibm_reject_record();
        return false;
    }
    return ibm_run_outbound_command(ibm_next_byte());
}

void file_transfer_test() {
    if (ibm_available() < 2)
        return;
    const int hi = ibm_next_byte();
    const int n = (hi << 8) | ibm_next_byte();
    uint8_t* buf = get_host_buffer_text();
    // A reply larger than the output buffer is refused rather than written past it.
    if (!buf || n > host_buffer_size())
        return;
    const int length = std::max(n, ft_test_header);
    std::memset(buf, 0, static_cast<size_t>(length));
    buf[0] = AID_STRUCTURED_FIELD;
    buf[1] = static_cast<uint8_t>(n >> 8);
    buf[2] = static_cast<uint8_t>(n & 0xFF);
    buf[3] = ft_test_type;
    buf[4] = ft_test_type;
    st().reply_sent = true;
    st().last_inbound_in_pieces = false;
    ibm_send_inbound(length);
    st().inbound_invalid = true;
}

// A whole record that ends with one byte after its last structured field, too few for a length:
// what the record asked for is not done.
void reject_stray_byte() { ibm_reject_record(); }

}  // namespace

void ibm_structured_field_loop() {
    IbmState& s = st();
    const int record_end = s.end;
    while (s.pos < record_end) {
        // A byte too few for a length, or a length that runs past the end of a record that
        // ended with its end-of-record mark: the record was not sent whole, and what the field
        // would have done is not done. Only a record that outgrew the receive buffer is worked
        // as far as it came.
        const bool whole = !ibm_record_was_cut();
        if (record_end - s.pos < 2) {
            if (whole)
                reject_stray_byte();
            break;
        }
        const int length = (s.rec[s.pos] << 8) | s.rec[s.pos + 1];
        s.pos += 2;
        const int rest = record_end - s.pos;
        // Length 0 reaches to the end of the record; 1 and 2 leave no room for the identifier,
        // and the structured fields after one cannot be found.
        int data = length == 0 ? rest : length - 2;
        if (data > rest && !whole)
            data = rest;
        if (data <= 0 || data > rest) {
            ibm_reject_record();
            break;
        }
        const int sf_end = s.pos + data;
        s.end = sf_end;
        s.sf_end = sf_end;
        s.sf_pending = true;
        ibm_order_loop();
        s.sf_pending = false;
        s.pos = sf_end;
        s.end = record_end;
        // A structured field that was rejected ends the record.
        if (s.command_rejected)
            break;
    }
    s.end = record_end;
    s.sf_end = record_end;
}

int ibm_dispatch_structured_field() {
    if (get_term_mode(TM_EMULATION_CLASS) != CLASS_IBM_3270) {
        ibm_skip_bytes(ibm_available());
        return 0;
    }
    bool worked = true;
    switch (ibm_next_byte()) {
        case SF_READ_PARTITION: worked = read_partition(); break;
        case SF_ERASE_RESET: worked = erase_reset(); break;
        case SF_SET_REPLY_MODE: worked = set_reply_mode(); break;
        case SF_OUTBOUND_3270DS:
            if (outbound_3270ds())
                return 1;
            break;
        case SF_FILE_TRANSFER:
            if (ibm_available() >= 1) {
                const uint8_t* at = st().rec + st().pos;
                const int n = ibm_available();
                if (*at == ft_test_type) {
                    ibm_next_byte();
                    file_transfer_test();
                } else {
                    hook::indfile_handle_dft(at, n);
                }
            }
            break;
        default: worked = false; break;
    }
    if (!worked)
        ibm_reject_record();
    ibm_skip_bytes(ibm_available());
    return 0;
}

int ibm_build_query_reply(uint8_t* buffer) {
    int rows;
    int cols;
    ibm_get_alternate_size(&rows, &cols);
    Builder b{buffer};
    b.bytes({AID_STRUCTURED_FIELD});
    // Usable area.
    b.bytes({0x00, 0x17, 0x81, 0x81, 0x01, 0x00});
    b.word(cols);
    b.word(rows);
    b.bytes({0x01, 0x01, 0x40, 0x04, 0x00, 0x00, 0xF0, 0x03, 0x00, 0x09, 0x10});
    b.word(rows * cols);
    // Implicit partition: the default size is always 24 by 80, and the alternate size has fields
    // of its own (24 by 80 too once the alternate size was withdrawn).
    const bool withdrawn = ibm_alternate_size_withdrawn();
    b.bytes({0x00, 0x11, 0x81, 0xA6, 0x00, 0x00, 0x0B, 0x01, 0x00});
    b.word(80);
    b.word(24);
    b.word(withdrawn ? 80 : cols);
    b.word(withdrawn ? 24 : rows);
    // Colour.
    b.bytes({0x00, 0x16, 0x81, 0x86, 0x00, 0x08, 0x00, 0xF4, 0xF1, 0xF1, 0xF2, 0xF2, 0xF3, 0xF3,
             0xF4, 0xF4, 0xF5, 0xF5, 0xF6, 0xF6, 0xF7, 0xF7});
    // Highlighting.
    b.bytes({0x00, 0x0D, 0x81, 0x87, 0x04, 0x00, 0xF0, 0xF1, 0xF1, 0xF2, 0xF2, 0xF4, 0xF4});
    // Reply modes.
    b.bytes({0x00, 0x07, 0x81, 0x88, 0x00, 0x01, 0x02});
    // Auxiliary device.
    b.bytes({0x00, 0x06, 0x81, 0x99, 0x00, 0x00});
    // Character sets.
    const bool dbcs = sys_is_dbcs_system() != 0;
    const bool graphics = on(IBM_MODE_GRAPHICS);
    const bool ccsid = on(IBM_MODE_REPLY_CCSID) && !dbcs;
    const bool printer = on(TM_IBM_PRINTER_SESSION);
    const int page = query_code_page();
    const int start = b.n;
    b.word(0);
    b.bytes({0x81, 0x85});
    b.bytes({0x02 | (dbcs ? 0x04 : 0) | (graphics ? 0x80 : 0), ccsid ? 0x10 : 0x00});
    b.bytes({printer ? 10 : 9, printer ? 8 : 16, 0x00, 0x00, 0x00, 0x00});
    b.bytes({ccsid ? 9 : 7, 0x00, 0x00, 0x00});
    b.word(map_ccsid_code(page));
    b.word(page);
    if (ccsid)
        b.word(page);
    if (graphics) {
        // Every descriptor has the length given above: with CCSIDs the graphics set names its
        // own too.
        b.bytes({0x01, 0x00, 0xF1});
        b.word(963);
        b.word(310);
        if (ccsid)
            b.word(310);
    }
    buffer[start] = static_cast<uint8_t>((b.n - start) >> 8);
    buffer[start + 1] = static_cast<uint8_t>((b.n - start) & 0xFF);
    // Distributed data management.
    b.bytes({0x00, 0x0C, 0x81, 0x95, 0x00, 0x00, 0x08, 0x11, 0x08, 0x11, 0x01, 0x01});
    b.bytes({0x00, 0x12, 0x81, 0x97, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x01, 0x01, 0x00, 0x0B,
             0x04, 0x01, 0xC0, 0xC1});
    // Transparency.
    b.bytes({0x00, 0x09, 0x81, 0xA8, 0x02, 0x00, 0xF0, 0xFF, 0xFF});
    // Summary.
    b.bytes({0x00, 0x0F, 0x81, 0x80, 0x80, 0x81, 0x85, 0x86, 0x87, 0x88, 0x95, 0x97, 0x99, 0xA6,
             0xA8});
    return b.n;
}

void ibm_send_query_reply() {
    uint8_t* buf = get_host_buffer_text();
    if (!buf)
        return;
    st().reply_sent = true;
    st().last_inbound_in_pieces = false;
    ibm_send_inbound(ibm_build_query_reply(buf));
    // The buffer holds no fields now: a Read Modified builds its reply anew.
    st().inbound_invalid = true;
}
