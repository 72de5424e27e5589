#include "engine/charsets.h"

#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

charset_state_record state = initial_charset_state();

void reset_charset_state_record() { state = initial_charset_state(); }

const ProcessStateReset reset_charsets{&reset_charset_state_record};

bool valid_g(int g) { return g >= 0 && g <= 3; }

// Every change of the state ends here: new received-byte tables and, unless the caller says
// otherwise, C0 codes are controls again.
void state_changed(int mode164 = 0) {
    select_nrc_tables();
    set_term_mode_value(TM_CHARSET_SHOWS_CONTROLS, mode164);
}

void invoke(int pos, int g) {
    if (!valid_g(g) || (pos == GR_POSITION && g == 0))
        return;
    if (pos == GL_POSITION) {
        state.ss_pending[0] = 0;
        state.gl = g;
    } else if (pos == GR_POSITION) {
        state.ss_pending[1] = 0;
        state.gr = g;
    }
}

void designate(int g, Charset_Code code) {
    if (valid_g(g) && code != -1)
        state.g[g] = code;
}

void set_state(int gl, int gr, Charset_Code g0, Charset_Code g1, Charset_Code g2,
               Charset_Code g3) {
    state.gl = gl;
    state.gr = gr;
    state.g[0] = g0;
    state.g[1] = g1;
    state.g[2] = g2;
    state.g[3] = g3;
}

}  // namespace

charset_state_record initial_charset_state() {
    charset_state_record s{};
    s.gl = 0;
    s.gr = 2;
    s.g[0] = CS_NATIONAL;
    s.g[1] = CS_DEC_SPECIAL_GRAPHICS;
    s.g[2] = CS_UPSS;
    s.g[3] = CS_UPSS;
    s.national_set = CS_NONE;
    s.upss = CS_ISO_LATIN9;
    return s;
}

charset_state_record& charset_state() { return state; }

void designate_charset(int g, Charset_Code code) {
    designate(g, code);
    state_changed();
}

void invoke_charset(int pos, int g) {
    invoke(pos, g);
    state_changed();
}

void ctl_ls1r() { invoke_charset(GR_POSITION, 1); }

void ctl_ls2r() { invoke_charset(GR_POSITION, 2); }

void ctl_ls3r() { invoke_charset(GR_POSITION, 3); }

void ctl_ls2() {
    if (hook::is_vt2xx_class(get_term_mode(TM_EMULATION_CLASS)))
        invoke_charset(GL_POSITION, 2);
}

void ctl_ls3() {
    if (hook::is_vt2xx_class(get_term_mode(TM_EMULATION_CLASS)))
        invoke_charset(GL_POSITION, 3);
}

void set_charset_state(int gl, int gr, Charset_Code g0, Charset_Code g1, Charset_Code g2,
                       Charset_Code g3, int mode164) {
    invoke(GL_POSITION, gl);
    invoke(GR_POSITION, gr);
    state.ss_pending[0] = state.ss_pending[1] = 0;
    designate(0, g0);
    designate(1, g1);
    designate(2, g2);
    designate(3, g3);
    state_changed(mode164);
}

void charset_reset_ibm() {
    set_state(0, 2, CS_ASCII, CS_ASCII, CS_ISO_LATIN1, CS_ISO_LATIN1);
    state_changed();
}

void charset_reset_default() {
    if (get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_3151)
        set_state(0, 1, CS_NATIONAL, CS_UPSS, CS_IBM3151_GRAPHICS, CS_IBM3151_GRAPHICS);
    else
        set_state(0, 2, CS_NATIONAL, CS_DEC_SPECIAL_GRAPHICS, CS_UPSS, CS_UPSS);
    state_changed();
}

void select_latin1_charsets() {
    state.gl = 0;
    state.gr = 2;
    state.g[0] = CS_ASCII;
    state.g[1] = CS_ISO_LATIN1;
    state.g[2] = CS_ISO_LATIN1;
    state_changed();
}

void select_ascii_charsets() {
    state.gl = 0;
    state.g[0] = CS_ASCII;
    state_changed();
}

bool set_upss_code(Charset_Code code) {
    state.upss = code;
    bool differed = get_term_mode(TM_UPS_SET) != code;
    if (differed)
        set_term_mode_value(TM_UPS_SET, code);
    state_changed();
    return differed;
}

Charset_Code charset_of_g(const charset_state_record& s, int g) {
    if (!valid_g(g))
        return CS_ASCII;
    Charset_Code code = s.g[g];
    if (code == CS_NATIONAL)
        return s.national_set;
    if (code == CS_UPSS)
        return s.upss;
    return code;
}

Charset_Code charset_of_g(int g) { return charset_of_g(state, g); }

int charset_size(Charset_Code code) { return code == CS_ISO_LATIN1 ? 96 : 94; }

int charset_size_of_g(int g) { return charset_size(charset_of_g(g)); }

Charset_Code effective_set(int pos, bool* was_shifted) {
    const int i = pos == GR_POSITION ? 1 : 0;
    const bool shifted = state.ss_pending[i] != 0;
    if (was_shifted)
        *was_shifted = shifted;
    int g = shifted ? (i ? state.ss_gr : state.ss_gl) : (i ? state.gr : state.gl);
    return charset_of_g(g);
}

Charset_Code take_effective_set(int pos, bool* was_shifted) {
    Charset_Code code = effective_set(pos, was_shifted);
    state.ss_pending[pos == GR_POSITION ? 1 : 0] = 0;
    return code;
}

Charset_Code charset_get_national_set() { return state.national_set; }

void charset_set_national_set(Charset_Code code) { state.national_set = code; }

Charset_Code charset_get_upss() { return state.upss; }
