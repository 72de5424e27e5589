/*
 * Sorts the host's bytes while printer-controller mode is on into data to print, sequences to pass
 * on and sequences to act on. collect_escape hands the byte to the collector of the emulation
 * class; the collectors share one escape buffer and one pending flag, and tell the caller through
 * a CollectResult what becomes of the bytes held. An end sequence goes through end_controller,
 * which empties the buffer and turns the print state off. Bytes that do print pass through
 * convert_input_bytes, whose own small escape tracker in st lives on between calls, so a sequence
 * may be cut anywhere.
 */
#include "emulations/transparent_print.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "emulations/hp_parser.h"
#include "emulations/print_actions.h"
#include "engine/seq_params.h"
#include "emulations/tandem.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "transfer/printer_control_strings.h"

namespace {

constexpr Term_Mode_Type mode_hebrew_7bit = 111;
constexpr Term_Mode_Type mode_print_device = 113;
constexpr Term_Mode_Type mode_slave_conversion = 115;
constexpr Term_Mode_Type mode_wyse_dropped_byte = 117;
constexpr Term_Mode_Type mode_printer_code_page_type = 341;
constexpr Term_Mode_Type mode_pass_pcl_commands = 351;
constexpr Term_Mode_Type mode_drop_unmapped_commands = 352;

constexpr int print_off = 0;
constexpr int print_controller = 2;

// Print devices of mode 113 that the AUX write sequence chooses.
constexpr int device_none = 0;
constexpr int device_unnamed = 5;
constexpr int device_aux = 8;

// Conversions of mode 115.
constexpr int conversion_hebrew_low = 1;
constexpr int conversion_hebrew_high = 2;
constexpr int conversion_internal = 3;

// Code-page types of mode 341.
constexpr int code_page_printer = 1;
constexpr int code_page_pc = 2;

constexpr int ESC = 27;
constexpr int CSI = 155;
constexpr int DLE = 16;
constexpr int DC4 = 20;
constexpr int RS = 30;

// What has to survive from one byte or one call to the next; reset_state replaces the whole
// struct, so a new field needs a default value here.
struct State {
    // The byte that opened the ANSI-family sequence being collected (ESC or CSI).
    int opener = 0;
    // The conversion's escape sequence being passed through: whether one is open, and the byte
    // after its ESC (-1 until it came).
    bool convert_in_sequence = false;
    int convert_after_esc = -1;
    // The print destination a Tandem transparent print replaced.
    bool tandem_saved = false;
    int tandem_device = 0;
    std::string tandem_file;
};

State st;

void reset_state() { st = State{}; }

const ProcessStateReset reset_transparent_print{&reset_state};

bool on(Term_Mode_Type mode) { return is_term_mode_on(mode); }

// Gates both Hebrew features: the charset switches taken in finish_listed and the letter
// conversion in convert_input_bytes.
bool hebrew_edition() { return get_edition_code() == 0; }

// Opens a sequence. The buffer is emptied first, so the opener is at index 0 and escape_length()
// is 1 when the next byte comes; the collectors count on that.
int taken_first(int byte) {
    escape_reset();
    escape_append(byte);
    set_escape_pending();
    return COLLECT_TAKEN;
}

// A byte that continues the sequence; a sequence too long for the escape buffer is no sequence.
int taken(int byte) {
    // On failure only the pending flag goes. The bytes already held stay in the buffer, because
    // COLLECT_NOT_SEQ makes the caller print them.
    if (escape_append(byte))
        return COLLECT_TAKEN;
    clear_escape_pending();
    return COLLECT_NOT_SEQ;
}

// Leaves the buffer filled for the caller to print. With the pending flag off, the same byte
// offered again is judged afresh and may open a new sequence.
int not_a_sequence() {
    clear_escape_pending();
    return COLLECT_NOT_SEQ;
}

// The buffer keeps its bytes here too: they are what the caller sends to the printer.
int complete() {
    clear_escape_pending();
    return COLLECT_COMPLETE;
}

// Unlike complete(), empties the buffer, so a sequence that was acted on leaves nothing to print.
int handled() {
    escape_reset();
    clear_escape_pending();
    return COLLECT_HANDLED;
}

// Ends printer-controller mode: the collected bytes go, a string being collected ends.
int end_controller() {
    escape_reset();
    if (seq_in_string())
        seq_end_string();
    clear_escape_pending();
    set_term_mode_value(TM_PRINT_STATE, print_off);
    return COLLECT_HANDLED;
}

// ---- Data General: RS F a and RS F ? 2 end.

int collect_dg(int byte) {
    // escape_length() counts the bytes held before this one: in RS F ? 2 the F arrives at n = 1,
    // the ? at n = 2 and the 2 at n = 3.
    if (!is_escape_pending())
        return byte == RS ? taken_first(byte) : COLLECT_PRINT;
    const int n = escape_length();
    if (n == 1 && byte == 'F')
        return taken(byte);
    if (n == 2 && byte == 'a')
        return end_controller();
    if (n == 2 && byte == '?')
        return taken(byte);
    // No look at the third byte held is needed: at n = 2 only ? is taken into the buffer.
    if (n == 3 && byte == '2')
        return end_controller();
    return not_a_sequence();
}

// ---- Wyse family: DC4 ends; ESC a (TeleVideo) or ESC 4 (ADDS) ends in their classes.

int collect_wyse(int cls, int byte) {
    if (!is_escape_pending()) {
        if (byte == DC4)
            return end_controller();
        if (byte == get_term_mode(mode_wyse_dropped_byte)) {
            escape_reset();
            return COLLECT_NOT_SEQ;
        }
        return byte == ESC ? taken_first(byte) : COLLECT_PRINT;
    }
    // Each of these two classes knows only its own end letter: ESC 4 does not end a TeleVideo
    // print, nor ESC a an ADDS one.
    if (cls == class_tvi || cls == class_adds) {
        if ((cls == class_tvi && byte == 'a') || (cls == class_adds && byte == '4'))
            return end_controller();
        return not_a_sequence();
    }
    // The first ESC is given back for printing, and this one, offered again with nothing pending,
    // opens a sequence of its own.
    if (byte == ESC)
        return not_a_sequence();
    // ESC d waits for a third byte. With any other byte the sequence is two bytes long and goes to
    // the printer whole, for example ESC E.
    if (escape_length() == 1) {
        if (byte == 'd')
            return taken(byte);
        const int r = taken(byte);
        return r == COLLECT_TAKEN ? complete() : r;
    }
    hook::wyse_print_mode_command(byte);
    return not_a_sequence();
}

// ---- Tandem: Ctrl-Y ends and gives back a print destination the transparent print replaced.

int collect_tandem(int byte) {
    // Every answer but COLLECT_HANDLED is folded into COLLECT_PRINT, so this class never holds a
    // byte back in the escape buffer.
    return tandem_printer_end_check(byte) == COLLECT_HANDLED ? COLLECT_HANDLED : COLLECT_PRINT;
}

// ---- HP: the end byte, or the byte after the counted ones, ends.

int collect_hp(int byte) {
    const int end_byte = hp_transparent_print_end();
    const int count = hp_transparent_print_count();
    // A negative value switches its test off. With a count of 2 the next two bytes print and bring
    // the count to 1 and 0; the third byte ends the mode and is not printed itself.
    if ((end_byte >= 0 && byte == end_byte) || count == 0) {
        hp_set_transparent_print(-1, -1);
        return end_controller();
    }
    if (count > 0)
        hp_set_transparent_print(count - 1, end_byte);
    return COLLECT_PRINT;
}

// ---- IBM 3151: DLE DC4 ends.

int collect_ibm3151(int byte) {
    if (!is_escape_pending())
        return byte == DLE ? taken_first(byte) : COLLECT_PRINT;
    // The only byte that can be pending here is DLE, so DC4 completes the pair. After any other
    // byte the DLE is given back as data.
    if (byte == DC4) {
        clear_sequence_state();
        return end_controller();
    }
    return not_a_sequence();
}

// ---- ANSI family.

// The media-copy sequences that switch printing: 3 when the byte pair was one of them.
int media_copy_check(int parameter, int final_byte) {
    // The step acts on the pair before the print state is read, so the state tested next is the
    // one the sequence left. If it is still 2 the sequence is swallowed and printing goes on;
    // otherwise the mode is closed.
    if (sco_key_program_step(parameter, final_byte) != COLLECT_HANDLED)
        return COLLECT_NOT_SEQ;
    if (get_term_mode(TM_PRINT_STATE) != print_controller)
        return end_controller();
    return handled();
}

// Without a control-string table only the media-copy sequences are looked at.
int collect_media_copy(int cls, int byte) {
    // Both spellings are counted alike through `behind`: at the final byte of ESC [ 4 i the buffer
    // holds three bytes and of CSI 4 i two, and both give 1.
    const char* seq = escape_buffer();
    const int n = escape_length();
    const bool esc_form = st.opener == ESC;
    // Bytes behind the CSI: 0 right after it, 1 after the parameter byte.
    const int behind = n - (esc_form ? 2 : 1);
    if (esc_form && n == 1) {
        if (byte == '[')
            return taken(byte);
        if (cls == class_vt52 && byte == 'X')
            return end_controller();
        return not_a_sequence();
    }
    if (behind == 0) {
        if (byte >= '1' && byte <= '7')
            return taken(byte);
        return not_a_sequence();
    }
    if (behind == 1) {
        // The last byte held is the parameter digit and the present byte the final one. A pair
        // that is not known falls through, and the held bytes print as data.
        const int r = media_copy_check(static_cast<uint8_t>(seq[n - 1]), byte);
        if (r == COLLECT_HANDLED)
            return r;
    }
    return not_a_sequence();
}

// The collected sequence as it stands after the CSI, when it is a CSI sequence.
std::string csi_body() {
    // Strips either opener, so ESC [ 5 i and CSI 5 i both give "5i" and finish_listed compares one
    // form. Anything that is not a CSI sequence gives an empty string.
    const char* seq = escape_buffer();
    const int n = escape_length();
    if (st.opener == CSI)
        return std::string(seq + 1, static_cast<size_t>(n - 1));
    if (n >= 2 && seq[1] == '[')
        return std::string(seq + 2, static_cast<size_t>(n - 2));
    return std::string();
}

bool is_csi_sequence() {
    return st.opener == CSI || (escape_length() >= 2 && escape_buffer()[1] == '[');
}

// A complete sequence while a control-string table is loaded.
int finish_listed(const PrinterControlStrings& table) {
    const std::string seq(escape_buffer(), static_cast<size_t>(escape_length()));
    // These built-in sequences are tried before the table, so a table entry cannot hide the
    // sequence that ends the print.
    if (is_csi_sequence()) {
        const std::string body = csi_body();
        if (body.size() == 2 && body[0] >= '0' && body[0] <= '9') {
            const int r = media_copy_check(static_cast<uint8_t>(body[0]),
                                           static_cast<uint8_t>(body[1]));
            if (r == COLLECT_HANDLED)
                return r;
        }
        if (body == "0*w")
            return end_controller();
    }
    // Both designations are swallowed: ESC ( % = turns conversion 1 on, and ESC ( B turns the
    // conversion off.
    if (hebrew_edition() && (seq == "\x1b(%=" || seq == "\x1b(B")) {
        set_term_mode_value(mode_slave_conversion, seq == "\x1b(B" ? 0 : conversion_hebrew_low);
        return handled();
    }
    // The first entry with an equal source wins, and entries with a null or empty source are
    // passed over. A null target sends the sequence unchanged; an empty one leaves an empty
    // buffer, so nothing of the sequence is sent.
    for (int i = 0; i < table.count; ++i) {
        const char* source = table.source_values[i];
        if (!source || !*source || seq != source)
            continue;
        const char* target = table.target_values[i];
        if (!target)
            return complete();
        escape_reset();
        escape_append_bytes(reinterpret_cast<const uint8_t*>(target),
                            static_cast<int>(std::strlen(target)));
        return complete();
    }
    // Reached when no entry matched: mode 352 swallows such a sequence, otherwise it goes out as
    // it came.
    if (on(mode_drop_unmapped_commands))
        return handled();
    return complete();
}

// With a control-string table every sequence is collected whole.
int collect_listed(int byte, const PrinterControlStrings& table) {
    const int n = escape_length();
    // Taken ahead of the end test below, because [ is 91 and so lies in the range of final bytes;
    // without this line ESC [ would count as a finished sequence.
    if (st.opener == ESC && n == 1 && byte == '[')
        return taken(byte);
    const int r = taken(byte);
    if (r != COLLECT_TAKEN)
        return r;
    bool done;
    if (is_csi_sequence()) {
        done = byte >= 64 && byte <= 127;
    } else {
        const int intermediate = static_cast<uint8_t>(escape_buffer()[1]);
        // With mode 351 on, a sequence led by one of % & ( ) * runs on to a capital letter. In ESC
        // & l 1 O the l would end it under the plain rule; here it continues up to the O.
        const bool pcl = on(mode_pass_pcl_commands) && escape_length() > 2 &&
                         intermediate >= 0x25 && intermediate <= 0x2A && intermediate != 0x27;
        done = pcl ? byte >= 0x41 && byte <= 0x5A : byte >= 48 && byte <= 127;
    }
    return done ? finish_listed(table) : COLLECT_TAKEN;
}

int collect_ansi(int cls, int byte) {
    if (!is_escape_pending()) {
        if (byte != ESC && byte != CSI)
            return COLLECT_PRINT;
        // Kept because the two openers put the body at different places in the buffer: index 1
        // after CSI, index 2 after ESC [.
        st.opener = byte;
        return taken_first(byte);
    }
    const PrinterControlStrings& table = printer_control_strings();
    if (table.count > 0)
        return collect_listed(byte, table);
    return collect_media_copy(cls, byte);
}

// ---- The conversion of mode 115.

// Follows the escape sequences of the data: true for a byte that belongs to one.
bool in_printer_escape(int byte) {
    if (!st.convert_in_sequence) {
        if (byte != ESC)
            return false;
        st.convert_in_sequence = true;
        st.convert_after_esc = -1;
        return true;
    }
    // The byte after ESC chooses the form. In ESC E the E is at least 48 and ends it at once; in
    // ESC ( B the parenthesis, 40, keeps it open for the B.
    if (st.convert_after_esc < 0) {
        st.convert_after_esc = byte;
        if (byte != '[' && byte >= 48)
            st.convert_in_sequence = false;
        return true;
    }
    // After ESC [ only bytes from 64 on end the sequence, so in ESC [ 1 m the digit still belongs
    // to it and the m closes it.
    const int last = st.convert_after_esc == '[' ? 64 : 48;
    if (byte >= last)
        st.convert_in_sequence = false;
    return true;
}

// Moves the 27 letters between three code ranges. The low conversion brings 96 and 224 both to
// 128; the high one brings 96 and 128 both to 224. Bytes at 96 to 122 are letters only when
// low_letters says so, and all other bytes stay as they are.
int hebrew_byte(int byte, int conversion, bool low_letters) {
    if (conversion == conversion_hebrew_low) {
        if (low_letters && byte >= 96 && byte <= 122)
            return byte + 32;
        if (byte >= 224 && byte <= 250)
            return byte - 96;
    } else {
        if (low_letters && byte >= 96 && byte <= 122)
            return byte + 128;
        if (byte >= 128 && byte <= 154)
            return byte + 96;
    }
    return byte;
}

// Needs n of at least 1, which its caller has checked. One internal code is made for each byte,
// and any value of mode 341 other than 1 and 2 reads the bytes as host codes.
void print_internal_codes(const uint8_t* bytes, int n) {
    std::vector<internal_code> codes(static_cast<size_t>(n));
    const Convert* cv = convert_object();
    switch (get_term_mode(mode_printer_code_page_type)) {
        case code_page_printer: printer_bytes_to_internal(cv, bytes, codes.data(), n); break;
        case code_page_pc: pc_bytes_to_internal(cv, bytes, codes.data(), n); break;
        default: host_bytes_to_internal(cv, bytes, codes.data(), n); break;
    }
    hook::printer_print_line(codes.data(), n);
}

}  // namespace

int collect_escape(int cls, int byte) {
    // A byte passed as a negative char is brought back to 0..255, so CSI compares equal to 155.
    byte &= 0xFF;
    if (cls < 0 || cls >= emulation_class_count || cls == class_ibm3270 || cls == class_ibm5250)
        return COLLECT_NOT_SEQ;
    switch (cls) {
        case class_dg:
        case class_dg_alt: return collect_dg(byte);
        case class_wyse:
        case class_tvi:
        case class_adds:
        case class_hazeltine: return collect_wyse(cls, byte);
        case class_tandem: return collect_tandem(byte);
        case class_hp: return collect_hp(byte);
        case class_ibm3151: return collect_ibm3151(byte);
        default: return collect_ansi(cls, byte);
    }
}

int convert_input_bytes(const uint8_t* bytes, uint8_t*, int n) {
    if (!bytes || n < 1)
        return 0;
    // Conversion 3 prints internal codes; 1 and 2 change letters, in edition 0 only. Everything
    // else reaches the printer byte for byte.
    const int conversion = get_term_mode(mode_slave_conversion);
    if (conversion == conversion_internal) {
        print_internal_codes(bytes, n);
        return n;
    }
    if ((conversion != conversion_hebrew_low && conversion != conversion_hebrew_high) ||
        !hebrew_edition()) {
        hook::printer_write_bytes(bytes, n);
        return n;
    }
    const bool low_letters = on(TM_HEBREW) || on(mode_hebrew_7bit) ||
                             get_term_mode(TM_EMULATION_CLASS) == class_dg;
    // The input is const, so a copy is changed. Bytes inside an escape sequence are left alone: a
    // final letter of 96 to 122 would otherwise be turned into a Hebrew one.
    std::vector<uint8_t> out(bytes, bytes + n);
    for (uint8_t& b : out)
        if (!in_printer_escape(b))
            b = static_cast<uint8_t>(hebrew_byte(b, conversion, low_letters));
    hook::printer_write_bytes(out.data(), n);
    return n;
}

void printer_clear_escape_state() {
    st.convert_in_sequence = false;
    st.convert_after_esc = -1;
}

void tandem_save_print_destination(int device, const char* file_name) {
    st.tandem_saved = true;
    st.tandem_device = device;
    st.tandem_file = file_name ? file_name : "";
}

void tandem_restore_print_destination() {
    if (!st.tandem_saved)
        return;
    // Cleared before the values go back, so a second call finds nothing saved and cannot overwrite
    // a destination chosen since.
    st.tandem_saved = false;
    set_term_mode_value(mode_print_device, st.tandem_device);
    set_setup_string(SK_PRINT_FILE_NAME, st.tandem_file.c_str());
}

void aux_control_sequence_read() {
    if (seq_param_count() != 1 || !seq_has_no_prefix())
        return;
    switch (seq_param_at(1)) {
        case 1:
            change_term_mode(TM_AUX_SEND, true);
            set_term_mode_value(TM_PRINT_STATE, print_controller);
            break;
        case 2:
            change_term_mode(TM_AUX_SEND, false);
            set_term_mode_value(TM_PRINT_STATE, print_off);
            break;
        default: break;
    }
}

void aux_control_sequence_write() {
    if (seq_param_count() != 1 || !seq_has_no_prefix())
        return;
    const int p = seq_param_at(1);
    if (p == 0) {
        set_term_mode_value(mode_print_device, device_none);
    } else if (p == 1) {
        set_term_mode_value(mode_print_device, device_unnamed);
    } else if (p >= 2 && p <= 129) {
        // The parameter is one above the port number: 2 stands for port 1 and 129 for port 128.
        // Values above 129 change nothing.
        set_session_param(hook::get_aux1_session(), CP_PORT_NUMBER, p - 1);
        set_term_mode_value(mode_print_device, device_aux);
    }
}
