#include "ibm/indfile_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/translation.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_services.h"
#include "engine/host_io.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_screen.h"
#include "settings/host_files.h"
#include "settings/process_state.h"

namespace {

constexpr int key_clear = 350;
constexpr int key_enter = 308;
constexpr int kind_internal = 4;
constexpr int aid_structured_field = 0x88;
constexpr int mode_pc_data_type = 162;

constexpr int system_cms = 0;
constexpr int system_tso = 1;
constexpr int system_cics = 2;

// DFT requests.
constexpr int dft_open = 0x00;
constexpr int dft_close = 0x41;
constexpr int dft_get = 0x46;
constexpr int dft_insert = 0x47;
constexpr int dft_insert_data = 0x04;
constexpr int dft_block_header = 5;
constexpr int sub = 0x1A;

// The CUT reply's ENTER with the cursor address and a set-buffer-address order; its abort form
// starts with F2.
constexpr uint8_t cut_reply_prefix[] = {0x7D, 0x40, 0x40, 0x11, 0x40, 0xC2};
constexpr uint8_t cut_abort_record[] = {0xF2, 0x5D, 0x7B, 0x11, 0x5D, 0x7B};
constexpr int cut_message_max = 75;

// The CUT coding table: consecutive bytes from first, with their prefix and characters.
struct CutRange {
    int first;
    char prefix;
    const char* chars;
};
constexpr CutRange cut_ranges[] = {
    {0x00, '*', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {0x1A, '*', "<"}, {0x1B, '*', "+,-./"},
    {0x20, '=', " "}, {0x21, '\'', "1234"}, {0x25, '=', "%&"}, {0x27, '=', "_"},
    {0x28, '=', "()"}, {0x2A, '=', "<"}, {0x2B, '=', "+,-./0123456789:"}, {0x3B, '=', ">"},
    {0x3C, '*', "012"}, {0x3F, '=', "?"}, {0x40, ';', " "},
    {0x41, '=', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {0x5B, '\'', "56"}, {0x5D, ';', ")"},
    {0x5E, '\'', "89"}, {0x60, ';', "-"}, {0x61, '=', "abcdefghijklmnopqrstuvwxyz"},
    {0x7B, '*', "%&"}, {0x7D, '*', "_"}, {0x7E, '*', "()"}, {0x80, '\'', "a"},
    {0x81, ';', "abcdefghi"}, {0x8A, '\'', "klmnopq"}, {0x91, ';', "jklmnopqr"},
    {0x9A, '\'', ":"}, {0x9B, '\'', ">"}, {0x9C, '\'', "&"}, {0x9D, '\'', "_"},
    {0x9E, '\'', "()"}, {0xA0, '\'', "AB"}, {0xA2, ';', "stuvwxyz"},
    {0xAA, '\'', "KLMNOPQRSTUVWXYZ"}, {0xBA, '\'', "<"}, {0xBB, '\'', "+,-./"},
    {0xC0, '\'', "i"}, {0xC1, ';', "ABCDEFGHI"}, {0xCA, '\'', "cdefgh"}, {0xD0, '\'', "y"},
    {0xD1, ';', "JKLMNOPQR"}, {0xDA, '\'', "stuvwx"}, {0xE0, '\'', "IJ"},
    {0xE2, ';', "STUVWXYZ"}, {0xEA, '\'', "CDEFGH"}, {0xF0, ';', "0123456789"},
    {0xFA, '*', "456789"},
};
// Pairs a decoder also takes.
constexpr const char* cut_extra_chars = ".<(+&/,%_>?";
constexpr uint8_t cut_extra_bytes[] = {0x4B, 0x4C, 0x4D, 0x4E, 0x50, 0x61,
                                       0x6B, 0x6C, 0x6D, 0x6E, 0x6F};
constexpr const char* cut_alphabet = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

struct CutTables {
    char prefix[256];
    char code[256];
    int decode[4][128];  // by prefix index, character: byte or -1
    bool built = false;
};
CutTables cut;

int prefix_index(char p) {
    switch (p) {
        case '*': return 0;
        case '=': return 1;
        case '\'': return 2;
        case ';': return 3;
        default: return -1;
    }
}

struct Transfer {
    // Files: the input of a send; the output of a receive, which is a part file beside the
    // target (or the target itself when appending, with its old length kept), opened by the
    // receive rules.
    FILE* in = nullptr;
    FILE* out = nullptr;
    std::string target;
    ReceiveBatch batch;
    ReceiveFile file;
    long append_length = -1;
    bool active = false;
    bool running = false;
    bool receive = false;
    bool report_box = false;
    bool completed = false;
    bool abort_requested = false;
    int64_t abort_started = 0;
    int64_t last_host = 0;
    int clear_left = 0;
    bool command_pending = false;
    bool forced_new_code = false;
    bool dft_seen = false;
    bool cut_data_phase = false;
    bool ft_data = false;
    uint32_t seq = 1;
    int block_left = 0;
    bool block_is_message = false;
    int64_t total = 0;
    int64_t blocks = 0;
    // CUT.
    char frame_id[2] = {0, 0};
    bool frame_seen = false;
    std::vector<uint8_t> last_reply;
    char cut_prefix = 0;
    uint8_t read_buffer[INDFILE_CUT_READ] = {};
    int read_fill = 0;
    int read_index = 0;
    bool send_done = false;
    bool write_failed = false;
    // A host record arrived since the last step (a local CLEAR also ends a record).
    bool host_record = false;
    // The host's final message.
    std::string message;
    // IBMCS.FIL.
    bool table_tried = false;
    bool table_loaded = false;
    uint8_t table[256] = {};
    uint8_t inverse[256] = {};
};

Transfer t;

void reset_transfer() {
    if (t.in)
        std::fclose(t.in);
    if (t.out)
        std::fclose(t.out);
    if (t.file.fd >= 0)
        ::close(t.file.fd);
    if (!t.file.part.empty())
        std::remove(t.file.part.c_str());
    t = Transfer();
}

IndFileSettings& cfg() { return indfile_settings(); }

void status(const char* text) { status_set_message(trToBuffer(text)); }

void progress() {
    sys_update_transfer_progress(nullptr, cfg().local_file_name, t.blocks, -1, t.total, 0, 1);
}

void send_record(const std::vector<uint8_t>& bytes) {
    hook::ibm_send_record(bytes.data(), static_cast<int>(bytes.size()), IBM_SEND_END_OF_RECORD);
}

// A DFT reply: AID 0x88, the length from the length field on, the structured field.
void send_dft(const std::vector<uint8_t>& field) {
    std::vector<uint8_t> r;
    const size_t n = field.size() + 2;
    r.push_back(aid_structured_field);
    r.push_back(static_cast<uint8_t>(n >> 8));
    r.push_back(static_cast<uint8_t>(n & 0xFF));
    r.insert(r.end(), field.begin(), field.end());
    send_record(r);
}

void push_seq(std::vector<uint8_t>* r) {
    for (int shift = 24; shift >= 0; shift -= 8)
        r->push_back(static_cast<uint8_t>((t.seq >> shift) & 0xFF));
    ++t.seq;
}

void close_input() {
    if (t.in)
        std::fclose(t.in);
    t.in = nullptr;
}

// Closes the file handles; a received file stays beside its target until finalize.
void close_files() {
    close_input();
    if (t.out) {
        const bool flushed = std::fflush(t.out) == 0 && !std::ferror(t.out);
        t.write_failed = std::fclose(t.out) != 0 || !flushed || t.write_failed;
        t.out = nullptr;
    }
}

// The received file takes the target's place only when the host reported success; otherwise
// the target is left as it was (an append is cut back). Answers false when keeping failed.
bool finalize(bool keep) {
    close_files();
    if (!t.receive)
        return true;
    bool ok = keep && !t.write_failed;
    if (!ok && t.append_length >= 0 && t.file.fd >= 0)
        ok = ftruncate(t.file.fd, t.append_length) == 0 && ok;
    const std::string part = t.file.part;
    if (!receive_close(&t.batch, &t.file, ok))
        ok = false;
    if (!ok && !part.empty())
        std::remove(part.c_str());
    t.file = ReceiveFile();
    t.append_length = -1;
    return ok || !keep;
}

bool completed_message(const std::string& text) {
    return text.rfind("TRANS03", 0) == 0 || text.rfind("TRANS04", 0) == 0;
}

// The common end: mode 146 as it was, the transfer idle, the end notice.
void finish(bool ok, const std::string& reason) {
    if (t.forced_new_code)
        store_term_mode_off(TM_3270_NEW_CODE);
    t.forced_new_code = false;
    t.active = false;
    t.running = false;
    t.abort_requested = false;
    t.block_left = 0;
    sys_end_transfer_notice(ok, ok || reason.empty() ? nullptr : reason.c_str());
}

// The host's final message: shown, and the transfer ends by it.
void end_with_message(std::string text) {
    const size_t dollar = text.find('$');
    if (dollar != std::string::npos)
        text.erase(dollar);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    t.message = text;
    t.completed = completed_message(text);
    bool ok = t.completed;
    if (!finalize(ok) || (ok && t.receive && t.write_failed)) {
        ok = false;
        text = "Cannot write " + t.target;
    }
    if (t.report_box)
        notice_box(text.c_str());
    else
        status_set_message(text.c_str());
    finish(ok, text);
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void type_command() {
    if (!is_term_mode_on(TM_3270_NEW_CODE)) {
        store_term_mode_on(TM_3270_NEW_CODE);
        t.forced_new_code = true;
    }
    const std::string command = IndFileTransfer::buildCommand(t.receive);
    const Convert* cv = convert_object();
    for (unsigned char c : command)
        ibm_key(cv ? pc_byte_to_internal(cv, c) : c, kind_internal);
    ibm_key(key_enter, 0);
}

// ---- DFT

void dft_open_request(const uint8_t* b, int n) {
    send_dft({0xD0, 0x00, 0x09});
    t.seq = 1;
    // Parameters after the request type and modifier: type, length (counting both), data.
    for (int at = 2; at + 1 < n;) {
        const int type = b[at];
        const int length = b[at + 1];
        if (length < 2 || at + length > n)
            break;
        if (type == 0x03 && length == 9) {
            const std::string name(reinterpret_cast<const char*>(b + at + 2), 7);
            // The name comes in ASCII.
            t.ft_data = name == "FT:DATA";
            if (!t.ft_data) {
                close_files();
                t.block_is_message = true;
                t.message.clear();
            }
        }
        at += length;
    }
}

// The data of a send, as host bytes; empty at the end of the file.
std::vector<uint8_t> read_send_data() {
    std::vector<uint8_t> data;
    if (!t.in)
        return data;
    const IndFileSettings& s = cfg();
    if (s.local_conversion && s.record_format == 1 && s.lrecl > 0 &&
        s.lrecl + 1 < INDFILE_DFT_BLOCK_MAX) {
        // Text lines as fixed records of LRECL characters, padded with blanks; a blank line is
        // a record of blanks, only a last SUB (end of text) is left out.
        while (static_cast<int>(data.size()) + s.lrecl <= INDFILE_DFT_BLOCK_MAX) {
            std::string line;
            int c = 0;
            bool any = false;
            while (static_cast<int>(line.size()) < s.lrecl && (c = std::fgetc(t.in)) != EOF) {
                any = true;
                if (c == '\n')
                    break;
                line.push_back(static_cast<char>(c));
            }
            if (!any)
                break;
            if (c != '\n' && static_cast<int>(line.size()) == s.lrecl) {
                const int next = std::fgetc(t.in);
                if (next == '\r') {
                    const int after = std::fgetc(t.in);
                    if (after != '\n' && after != EOF)
                        std::ungetc(after, t.in);
                } else if (next != '\n' && next != EOF) {
                    std::ungetc(next, t.in);
                }
            }
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (line == "\x1a" && std::feof(t.in))
                break;
            line.resize(static_cast<size_t>(s.lrecl), ' ');
            for (char ch : line)
                data.push_back(IndFileTransfer::pcToHost(static_cast<uint8_t>(ch)));
        }
        return data;
    }
    data.resize(INDFILE_DFT_BLOCK_MAX);
    const size_t n = std::fread(data.data(), 1, data.size(), t.in);
    data.resize(n);
    if (s.ascii_option && !data.empty() && data.back() == sub && std::feof(t.in))
        data.pop_back();
    if (s.local_conversion)
        for (uint8_t& b : data)
            b = IndFileTransfer::pcToHost(b);
    return data;
}

void dft_get_request() {
    if (!t.in) {
        send_dft({0xD0, 0x46, 0x08, 0x69, 0x04, 0x22, 0x00});
        return;
    }
    const std::vector<uint8_t> data = read_send_data();
    if (std::ferror(t.in)) {
        close_input();
        send_dft({0xD0, 0x46, 0x08, 0x69, 0x04, 0x22, 0x00});
        status_set_message(("Cannot read " + std::string(cfg().local_file_name)).c_str());
        return;
    }
    if (data.empty())
        close_input();
    std::vector<uint8_t> r{0xD0, 0x46, 0x05, 0x63, 0x06};
    push_seq(&r);
    const size_t n = data.size() + 5;
    r.insert(r.end(), {0xC0, 0x80, 0x61, static_cast<uint8_t>(n >> 8),
                       static_cast<uint8_t>(n & 0xFF)});
    r.insert(r.end(), data.begin(), data.end());
    send_dft(r);
    t.total += static_cast<int64_t>(data.size());
    ++t.blocks;
    progress();
}

void send_ack() {
    if (t.abort_requested) {
        send_dft({0xD0, 0x47, 0x08, 0x69, 0x04, 0x47, 0x00});
        return;
    }
    std::vector<uint8_t> r{0xD0, 0x47, 0x05, 0x63, 0x06};
    push_seq(&r);
    send_dft(r);
}

// The end of an insert block: its acknowledgement, and for the message the end.
void block_complete() {
    send_ack();
    if (t.block_is_message && !t.ft_data) {
        t.block_is_message = false;
        std::string text;
        for (char c : t.message)
            text.push_back(static_cast<char>(IndFileTransfer::hostToPc(static_cast<uint8_t>(c))));
        end_with_message(text);
    }
}

void dft_insert_request(const uint8_t* b, int n) {
    if (n < 2 || b[1] != dft_insert_data)
        return;
    if (n - 2 < dft_block_header) {
        send_ack();
        return;
    }
    const uint8_t* h = b + 2;
    const int length = std::max(0, ((h[3] << 8) | h[4]) - dft_block_header);
    t.block_left = length;
    if (!t.ft_data)
        t.block_is_message = true;
    const int here = std::min(length, n - 2 - dft_block_header);
    IndFileTransfer::receiveBlockData(b + 2 + dft_block_header, 0, here);
    if (length == 0)
        block_complete();
}

// ---- CUT

int row1_char(int col) {
    if (col > get_screen_cols())
        return 0;
    return get_char(cell_offset(1, col)) & 0xFFF;
}

// The character at a cell, in typing order from row 1 (index 0 = column 1).
int screen_char(int index) {
    const int cells = get_screen_rows() * get_screen_cols();
    if (index < 0 || index >= cells)
        return 0;
    return get_char(cell_offset(1, 1) + index) & 0xFFF;
}

void press_enter() { ibm_key(key_enter, 0); }

void cut_end_with_message() {
    std::string text;
    for (int col = 5; col < 5 + cut_message_max && col <= get_screen_cols(); ++col) {
        const int c = row1_char(col);
        if (c == '$')
            break;
        text.push_back(static_cast<char>(c >= 0x20 && c < 0x7F ? c : ' '));
    }
    end_with_message(text);
    press_enter();
}

void cut_receive_frame() {
    const char id0 = static_cast<char>(row1_char(1));
    const char id1 = static_cast<char>(row1_char(2));
    if (t.frame_seen && id0 == t.frame_id[0] && id1 == t.frame_id[1])
        return;
    t.frame_seen = true;
    t.frame_id[0] = id0;
    t.frame_id[1] = id1;
    if (t.abort_requested) {
        send_record(std::vector<uint8_t>(std::begin(cut_abort_record), std::end(cut_abort_record)));
        close_files();
        set_term_mode(TM_IBM_SYSTEM_WAIT);
        return;
    }
    press_enter();
    const int cells = get_screen_rows() * get_screen_cols();
    const int length = std::min(ind_file_cut_value(static_cast<char>(row1_char(4))) * 64 +
                                    ind_file_cut_value(static_cast<char>(row1_char(5))),
                                cells);
    if (length == 2 && screen_char(5) == '*' && screen_char(6) == 'z') {
        close_files();
        return;
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(screen_char(5 + i));
        if (prefix_index(c) >= 0) {
            t.cut_prefix = c;
            continue;
        }
        const int b = ind_file_cut_decode(t.cut_prefix, c);
        if (b >= 0)
            bytes.push_back(static_cast<uint8_t>(b));
    }
    if (cfg().local_conversion)
        for (uint8_t& b : bytes)
            b = IndFileTransfer::hostToPc(b);
    if (!bytes.empty() && t.out &&
        std::fwrite(bytes.data(), 1, bytes.size(), t.out) != bytes.size()) {
        t.write_failed = true;
        IndFileTransfer::requestAbort();
    }
    t.total += static_cast<int64_t>(bytes.size());
    ++t.blocks;
    progress();
}

// The next byte of the input file through the read buffer; -1 at its end.
int next_send_byte() {
    if (t.read_index >= t.read_fill) {
        if (!t.in)
            return -1;
        t.read_fill = static_cast<int>(std::fread(t.read_buffer, 1, INDFILE_CUT_READ, t.in));
        t.read_index = 0;
        if (t.read_fill > 0 && std::feof(t.in) && cfg().ascii_option &&
            t.read_buffer[t.read_fill - 1] == sub)
            --t.read_fill;
        if (t.read_fill <= 0)
            return -1;
    }
    return t.read_buffer[t.read_index++];
}

void cut_send_frame() {
    const char id0 = static_cast<char>(row1_char(3));
    const char id1 = static_cast<char>(row1_char(4));
    if (t.frame_seen && id0 == t.frame_id[0] && id1 == t.frame_id[1]) {
        if (!t.last_reply.empty())
            send_record(t.last_reply);
        return;
    }
    t.frame_seen = true;
    t.frame_id[0] = id0;
    t.frame_id[1] = id1;
    std::string coded;
    const size_t room = INDFILE_CUT_REPLY_MAX - sizeof cut_reply_prefix - 5;
    int64_t moved = 0;
    if (t.send_done) {
        coded = "*z";
    } else {
        while (coded.size() + 2 <= room) {
            const int b = next_send_byte();
            if (b < 0)
                break;
            char p = 0;
            char c = 0;
            ind_file_cut_encode(static_cast<uint8_t>(b), &p, &c);
            if (p != t.cut_prefix) {
                coded.push_back(p);
                t.cut_prefix = p;
            }
            coded.push_back(c);
            ++moved;
        }
        if (coded.empty()) {
            coded = "*z";
            t.send_done = true;
        }
    }
    int check = 0;
    for (char c : coded)
        check ^= static_cast<unsigned char>(c);
    std::string text;
    text.push_back(id0);
    text.push_back(id1);
    text.push_back(ind_file_cut_alphabet(check % 64));
    text.push_back(ind_file_cut_alphabet(static_cast<int>(coded.size() / 64)));
    text.push_back(ind_file_cut_alphabet(static_cast<int>(coded.size() % 64)));
    text += coded;
    std::vector<uint8_t> r(std::begin(cut_reply_prefix), std::end(cut_reply_prefix));
    const Convert* cv = convert_object();
    for (unsigned char c : text)
        r.push_back(static_cast<uint8_t>(cv ? pc_byte_to_ebcdic(cv, c) : c));
    if (t.abort_requested) {
        r[0] = 0xF2;
        r.resize(std::min<size_t>(r.size(), 8));
        close_files();
    }
    send_record(r);
    t.last_reply = r;
    set_term_mode(TM_IBM_SYSTEM_WAIT);
    t.total += moved;
    ++t.blocks;
    progress();
}

void run_cut() {
    if (!t.cut_data_phase) {
        if (row1_char(1) == 'C' && row1_char(2) == 'a' && row1_char(3) == 'a') {
            if (row1_char(4) == 'a') {
                t.cut_data_phase = true;
                t.frame_seen = false;
                t.last_reply.clear();
                t.cut_prefix = 0;
                t.read_fill = 0;
                t.read_index = 0;
                press_enter();
                progress();
                return;
            }
            if (row1_char(4) == 'm') {
                cut_end_with_message();
                return;
            }
        }
    } else {
        if (t.receive && t.out && (row1_char(1) == 'A' || (t.frame_seen && row1_char(1) != 'C'))) {
            cut_receive_frame();
            return;
        }
        if (!t.receive && t.in && row1_char(1) == 'B' &&
            (get_ext_a(cell_offset(1, 2)) & EXT_A_ATTRIBUTE_CELL)) {
            cut_send_frame();
            return;
        }
        if (!t.receive && t.send_done && row1_char(1) == 'B' &&
            (get_ext_a(cell_offset(1, 2)) & EXT_A_ATTRIBUTE_CELL)) {
            cut_send_frame();
            return;
        }
    }
    if (row1_char(1) == 'C' && row1_char(3) == 'a')
        cut_end_with_message();
}

bool make_tables() {
    ind_file_init_cut_tables();
    return true;
}

}  // namespace

static const ProcessStateReset reset_indfile_transfer{&reset_transfer};
static const EmulatorStepRegistration indfile_step{step_indfile_manager, &ind_file_create,
                                                   &ind_file_delete};

bool ind_file_create() { return make_tables(); }

void ind_file_delete() { reset_transfer(); }

// ---- CUT tables

void ind_file_init_cut_tables() {
    if (cut.built)
        return;
    for (auto& row : cut.decode)
        std::fill(std::begin(row), std::end(row), -1);
    for (const CutRange& r : cut_ranges)
        for (int i = 0; r.chars[i]; ++i) {
            const int byte = r.first + i;
            cut.prefix[byte] = r.prefix;
            cut.code[byte] = r.chars[i];
            cut.decode[prefix_index(r.prefix)][static_cast<unsigned char>(r.chars[i])] = byte;
        }
    for (int i = 0; cut_extra_chars[i]; ++i)
        cut.decode[prefix_index(';')][static_cast<unsigned char>(cut_extra_chars[i])] =
            cut_extra_bytes[i];
    cut.built = true;
}

bool ind_file_cut_encode(uint8_t byte, char* prefix, char* code) {
    ind_file_init_cut_tables();
    *prefix = cut.prefix[byte];
    *code = cut.code[byte];
    return *prefix != 0;
}

int ind_file_cut_decode(char prefix, char code) {
    ind_file_init_cut_tables();
    const int p = prefix_index(prefix);
    const unsigned char c = static_cast<unsigned char>(code);
    if (p < 0 || c >= 128)
        return -1;
    return cut.decode[p][c];
}

char ind_file_cut_alphabet(int value) {
    return value >= 0 && value <= 63 ? cut_alphabet[value] : 'a';
}

int ind_file_cut_value(char c) {
    const char* at = c ? std::strchr(cut_alphabet, c) : nullptr;
    return at ? static_cast<int>(at - cut_alphabet) : 0;
}

// ---- Settings

void IndFileTransfer::setLocalFileName(const char* text) { indfile_set_local_file_name(text); }
void IndFileTransfer::setRemoteFileName(const char* text) { indfile_set_remote_file_name(text); }
void IndFileTransfer::setGetAdditionalOptions(const char* text) {
    indfile_set_get_additional_options(text);
}
void IndFileTransfer::setCmsCommand(const char* text) { indfile_set_cms_command(text); }
void IndFileTransfer::setTsoCommand(const char* text) { indfile_set_tso_command(text); }
void IndFileTransfer::setCicsCommand(const char* text) { indfile_set_cics_command(text); }
void IndFileTransfer::setDefaults() { indfile_set_defaults(); }

// ---- Transfer

std::string IndFileTransfer::buildCommand(bool receive) {
    const IndFileSettings& s = cfg();
    std::string c;
    switch (s.system_type) {
        case system_tso: c = s.tso_command; break;
        case system_cics: c = s.cics_command; break;
        default: c = s.cms_command; break;
    }
    c += receive ? " GET " : " PUT ";
    c += s.remote_file_name;
    c += " ";
    if (s.system_type != system_tso)
        c += "( ";
    if (s.ascii_option && !s.local_conversion)
        c += "ASCII ";
    if (s.crlf_option)
        c += "CRLF ";
    if (s.system_type == system_cics) {
        if (!s.ascii_option)
            c += "BINARY ";
        if (!s.crlf_option)
            c += "NOCRLF ";
    }
    char number[64];
    if (s.system_type == system_tso && !receive) {
        if (s.append_file)
            c += "APPEND ";
        if (s.record_format >= 1 && s.record_format <= 3)
            c += std::string("RECFM(") + "FVU"[s.record_format - 1] + ") ";
        if (s.lrecl > 0) {
            std::snprintf(number, sizeof number, "LRECL(%ld) ", static_cast<long>(s.lrecl));
            c += number;
        }
        if (s.block_size > 0) {
            std::snprintf(number, sizeof number, "BLKSIZE(%ld) ", static_cast<long>(s.block_size));
            c += number;
        }
        if (s.space1 > 0) {
            if (s.space2 < 1)
                std::snprintf(number, sizeof number, "SPACE(%ld) ", static_cast<long>(s.space1));
            else
                std::snprintf(number, sizeof number, "SPACE(%ld,%ld) ",
                              static_cast<long>(s.space1), static_cast<long>(s.space2));
            c += number;
            if (s.allocation_units == 1) {
                c += "CYLINDERS ";
            } else if (s.allocation_units == 2) {
                if (s.block_size < 1) {
                    c += "AVBLOCK(80) ";
                } else {
                    std::snprintf(number, sizeof number, "AVBLOCK(%ld) ",
                                  static_cast<long>(s.block_size));
                    c += number;
                }
            } else {
                c += "TRACKS ";
            }
        }
    }
    if (s.system_type == system_cms && !receive) {
        if (s.append_file)
            c += "APPEND ";
        if (s.record_format >= 1 && s.record_format <= 3)
            c += std::string("RECFM ") + "FVU"[s.record_format - 1] + " ";
        if (s.lrecl > 0) {
            std::snprintf(number, sizeof number, "LRECL %ld ", static_cast<long>(s.lrecl));
            c += number;
        }
    }
    c += s.get_additional_options;
    return upper(c);
}

int IndFileTransfer::start(bool receive, bool report_by_box) {
    if (t.active)
        return 0;
    t.receive = receive;
    t.report_box = report_by_box;
    t.completed = false;
    t.message.clear();
    if (!t.table_tried) {
        t.table_tried = true;
        t.table_loaded = load_table_file(t.table, INDFILE_TABLE_FILE);
        if (t.table_loaded) {
            std::fill(std::begin(t.inverse), std::end(t.inverse), 0);
            for (int i = 0; i < 256; ++i)
                if (t.inverse[t.table[i]] == 0)
                    t.inverse[t.table[i]] = static_cast<uint8_t>(i);
        }
    }
    const char* name = cfg().local_file_name;
    t.target = name;
    bool opened = false;
    if (!name[0]) {
        opened = false;
    } else if (!receive) {
        t.in = std::fopen(name, "rb");
        opened = t.in != nullptr;
    } else {
        // The name the user gave, through the receive rules: no link, nothing but a plain
        // file; replacing or appending is the user's own choice of the settings.
        ReceiveOffer offer;
        offer.agreed = true;
        offer.way = cfg().append_file ? ReceiveWay::append : ReceiveWay::replace;
        std::string why;
        if (receive_begin(&t.batch, name, false, &why) &&
            receive_open(&t.batch, offer, &t.file, &why)) {
            struct stat info {};
            t.append_length = cfg().append_file && fstat(t.file.fd, &info) == 0
                                  ? static_cast<long>(info.st_size)
                                  : -1;
            const int fd = dup(t.file.fd);
            t.out = fd >= 0 ? fdopen(fd, cfg().append_file ? "ab" : "wb") : nullptr;
            if (!t.out && fd >= 0)
                close(fd);
            opened = t.out != nullptr;
            if (!opened)
                finalize(false);
        }
    }
    if (!opened) {
        t.running = false;
        sys_end_transfer_notice(false, trToBuffer(INDFILE_UNABLE_TEXT));
        status(INDFILE_UNABLE_TEXT);
        return 0;
    }
    status(INDFILE_START_TEXT);
    t.active = true;
    t.clear_left = cfg().system_type == system_tso ? 0 : 2;
    t.command_pending = true;
    t.cut_data_phase = false;
    t.dft_seen = false;
    t.ft_data = false;
    t.block_is_message = false;
    t.block_left = 0;
    t.frame_seen = false;
    t.send_done = false;
    t.write_failed = false;
    t.seq = 1;
    t.total = 0;
    t.blocks = 0;
    t.abort_requested = false;
    t.last_host = clock_now_ms();
    t.running = true;
    t.host_record = true;
    run();
    return 1;
}

void IndFileTransfer::run() {
    // A key this step presses may end a record of its own (CLEAR erases the screen); the step
    // goes on only with the host's next record.
    static bool in_run = false;
    if (!t.active || in_run || !t.host_record)
        return;
    t.host_record = false;
    struct Guard {
        Guard() { in_run = true; }
        ~Guard() { in_run = false; }
    } guard;
    t.last_host = clock_now_ms();
    if (t.clear_left > 0) {
        --t.clear_left;
        ibm_key(key_clear, 0);
        return;
    }
    if (t.command_pending) {
        t.command_pending = false;
        type_command();
        return;
    }
    if (!t.dft_seen)
        run_cut();
}

void IndFileTransfer::handleDft(const uint8_t* bytes, int count) {
    if (!bytes || count < 1)
        return;
    t.dft_seen = true;
    if (!t.active)
        return;
    t.last_host = clock_now_ms();
    switch (bytes[0]) {
        case dft_open: dft_open_request(bytes, count); break;
        case dft_close: send_dft({0xD0, 0x41, 0x09}); break;
        case dft_get: dft_get_request(); break;
        case dft_insert: dft_insert_request(bytes, count); break;
        default: break;
    }
}

void IndFileTransfer::noteHostRecord() { t.host_record = true; }

bool IndFileTransfer::isReceivingData() { return t.active && t.block_left > 0; }

int IndFileTransfer::receiveBlockData(const uint8_t* data, int start, int count) {
    if (!data || count <= 0 || t.block_left <= 0)
        return 0;
    const int n = std::min(count, t.block_left);
    const uint8_t* p = data + start;
    t.last_host = clock_now_ms();
    if (t.ft_data) {
        std::vector<uint8_t> bytes(p, p + n);
        if (cfg().local_conversion)
            for (uint8_t& b : bytes)
                b = hostToPc(b);
        if (t.out && std::fwrite(bytes.data(), 1, bytes.size(), t.out) != bytes.size()) {
            t.write_failed = true;
            requestAbort();
        }
        t.total += n;
    } else {
        for (int i = 0; i < n && static_cast<int>(t.message.size()) < INDFILE_MESSAGE_MAX; ++i)
            t.message.push_back(static_cast<char>(p[i]));
    }
    t.block_left -= n;
    if (t.block_left == 0) {
        if (t.ft_data) {
            ++t.blocks;
            progress();
        }
        block_complete();
    }
    return n;
}

void IndFileTransfer::requestAbort() {
    if (!t.active || t.abort_requested)
        return;
    t.abort_requested = true;
    t.abort_started = clock_now_ms();
}

void IndFileTransfer::checkTimeout() {
    if (!t.running)
        return;
    const int64_t now = clock_now_ms();
    std::string reason;
    if (t.abort_requested && now - t.abort_started > INDFILE_ABORT_TIMEOUT_MS)
        reason = INDFILE_CANCELED_TEXT;
    else if (!host_io() || !host_io()->is_connected())
        reason = "connection closed";
    else if (now - t.last_host > INDFILE_HOST_SILENCE_TIMEOUT_MS)
        reason = "no answer from the host";
    if (reason.empty())
        return;
    finalize(false);
    const std::string text = trToBuffer(reason.c_str());
    if (t.report_box)
        error_box(text.c_str());
    finish(false, text);
    status_set_message(text.c_str());
}

bool IndFileTransfer::isActive() { return t.active; }
bool IndFileTransfer::isCompleted() { return t.completed; }
int64_t IndFileTransfer::bytesMoved() { return t.total; }
bool IndFileTransfer::tableLoaded() { return t.table_loaded; }

uint8_t IndFileTransfer::hostToPc(uint8_t byte) {
    if (t.table_loaded)
        return t.table[byte];
    if (byte <= 0x3F)
        return byte;
    const Convert* cv = convert_object();
    if (!cv)
        return byte;
    const internal_code code = ebcdic_to_internal(cv, byte);
    const int out = get_term_mode(mode_pc_data_type) == 0 ? internal_to_printer_byte(cv, code)
                                                          : internal_to_pc_byte(cv, code);
    return static_cast<uint8_t>(out);
}

uint8_t IndFileTransfer::pcToHost(uint8_t byte) {
    if (t.table_loaded)
        return t.inverse[byte];
    const Convert* cv = convert_object();
    if (!cv)
        return byte;
    const internal_code code = get_term_mode(mode_pc_data_type) == 0
                                   ? printer_byte_to_internal(cv, byte)
                                   : pc_byte_to_internal(cv, byte);
    return static_cast<uint8_t>(internal_to_ebcdic_byte(cv, code));
}
