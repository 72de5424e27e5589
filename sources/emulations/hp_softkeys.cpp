#include "emulations/hp_softkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/display_hooks.h"
#include "settings/window_bridge.h"
#include "emulations/hp_common.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_memory.h"
#include "emulations/hp_modes.h"
#include "emulations/hp_transmit.h"
#include "engine/char_code.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_io.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

constexpr int comm_type_nsvt = 3;
constexpr int session_param_comm_type = 0;
constexpr char RS = 0x1E;
// Setup keys that follow the modes the menus switch.
constexpr int setup_key_terminal_online = 11;
constexpr int setup_key_smooth_scroll = 15;
constexpr int setup_key_show_controls = 26;
// Main-window command whose check mark shows the online state.
constexpr int command_online = 148;
// Definition-screen columns (1-based): the attribute letter, the two label halves.
constexpr int attribute_col = 4;
constexpr int label_first_col = 14;
constexpr int label_second_col = 23;
constexpr int label_half = 8;
constexpr int string_cols = 80;

std::unique_ptr<funcKeySet> the_set;

void reset_softkey_state() { the_set.reset(); }

bool nsvt() { return hook::get_session_param(session_param_comm_type) == comm_type_nsvt; }

void copy_text(char* to, size_t capacity, const char* from, size_t n) {
    n = std::min(n, capacity - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

std::string default_label(int key) {
    return std::string("   F") + static_cast<char>('0' + key) + std::string(11, ' ');
}

std::string default_string(int key) {
    return std::string("\x1b") + static_cast<char>('p' + key - 1);
}

char attribute_letter(int attribute) {
    switch (attribute) {
        case soft_key_normal: return 'N';
        case soft_key_local: return 'L';
        case soft_key_transmit: return 'T';
        default: return ' ';
    }
}

// The byte a screen cell holds, as the host would get it.
char cell_byte(int row, int col) {
    const int code = get_char(cell_offset(row, col)) & kInternalCharMask;
    if (const Convert* cv = convert_object())
        return static_cast<char>(internal_to_host_byte(cv, code));
    return static_cast<char>(code & 0xFF);
}

void set_cell_letter(int row, int col, char letter) {
    const int o = cell_offset(row, col);
    int code = static_cast<unsigned char>(letter);
    if (const Convert* cv = convert_object())
        code = host_byte_to_internal(cv, code);
    put_char(o, (get_char(o) & ~kInternalCharMask) | code);
}

void toggle_mode(int mode) {
    if (hp_on(mode))
        reset_term_mode(mode);
    else
        set_term_mode(mode);
}

// ---- Menu 1: entry to the other menus

class funckeySystemLabels : public funcKeys {
public:
    explicit funckeySystemLabels(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {
            " Device  Control", "Margins/Tabs/Col", "                ", "  Modes         ",
            " Enhance  Video ", " Define  Fields ", "                ", " Config   Keys  "};
        setLabels(labels);
    }
    void softKey(int key) override {
        static const int targets[] = {menu_device_control, menu_margins_tabs, -1, menu_modes,
                                      menu_enhance_video,  menu_define_field, -1, menu_config};
        const int target = targets[key - 1];
        if (target >= 0)
            owner.showMenu(target, true);
        owner.afterKey();
    }
};

// ---- Menu 2: margins, tabs and the start column

class funckeyMarginsTabsCol : public funcKeys {
public:
    explicit funckeyMarginsTabsCol(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {
            "  START  COLUMN ", "   SET     TAB  ", "  CLEAR   TABS  ", " CLR ALL  TABS  ",
            "  LEFT   MARGIN ", "  RIGHT  MARGIN ", " CLR ALL MARGINS", "  TAB=   SPACES "};
        setLabels(labels);
    }
    void softKey(int key) override {
        const int col = get_cursor_col();
        switch (key) {
            case 1: set_term_mode_value(hp_mode_247, col); break;
            case 2: set_tab_stop(col, 1); break;
            case 3: set_tab_stop(col, 0); break;
            case 4: clear_all_tabs(); break;
            case 5: set_margins(col, get_right_margin()); break;
            case 6: set_margins(get_left_margin(), col); break;
            case 7:
                set_margins(1, get_right_margin());
                set_margins(1, get_screen_cols());
                break;
            case 8: toggle_mode(hp_mode_tab_blanks); break;
            default: break;
        }
        owner.afterKey();
    }
};

// ---- Menu 3: modes, each label marked while its mode is on

constexpr int modes_menu_modes[SOFT_KEY_COUNT] = {
    TM_HP_MODE_230,     TM_HP_MODE_229,     TM_HP_BLOCK,  TM_TERMINAL_ONLINE,
    TM_SMOOTH_SCROLL,   hp_mode_memory_lock, TM_SHOW_CONTROLS, hp_mode_auto_line_feed};

class funckeyModes : public funcKeys {
public:
    explicit funckeyModes(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {
            "  LINE   MODIFY", " MODIFY    All ", "  BLOCK   MODE ", " REMOTE   MODE ",
            " SMOOTH  SCROLL", " MEMORY   LOCK ", "DISPLAY FUNCTNS", "  AUTO     LF  "};
        setLabels(labels);
        for (int key = 1; key <= SOFT_KEY_COUNT; ++key)
            setMark(key, hp_on(modes_menu_modes[key - 1]));
    }
    void softKey(int key) override {
        const int mode = modes_menu_modes[key - 1];
        if (mode == TM_HP_BLOCK) {
            if (hp_on(TM_HP_BLOCK))
                hp_leave_block_mode();
            else
                hp_enter_block_mode();
        } else {
            toggle_mode(mode);
        }
        // The setup keeps the state the mode is now in, so that the next start finds it.
        const int state = hp_on(mode) ? 1 : 0;
        if (key == 4)
            set_setup_value(setup_key_terminal_online, state);
        else if (key == 5)
            set_setup_value(setup_key_smooth_scroll, state);
        else if (key == 7)
            set_setup_value(setup_key_show_controls, state);
        updateMark(key);
        owner.afterKey();
    }
    void updateMark(int key) override {
        if (key < 1 || key > SOFT_KEY_COUNT)
            return;
        setKeyScript(key - 1);
        const bool state = hp_on(modes_menu_modes[key - 1]);
        if (key == 4)
            hook::sys_check_menu_item(command_online, state);
        if (key == 6)
            adjust_memory_lock();
        setMark(key, state);
        if (owner.current == menu_modes) {
            draw(key - 1);
            hp_show_button_bar();
        }
    }

private:
    void setMark(int key, bool state) {
        SoftKeyRecord& k = keys[key - 1];
        const size_t n = std::strlen(k.label);
        if (state && !k.marked) {
            if (n + 1 < sizeof k.label) {
                k.label[n] = '*';
                k.label[n + 1] = 0;
            }
            k.marked = 1;
        } else if (!state) {
            if (k.marked && n > 0)
                k.label[n - 1] = 0;
            k.marked = 0;
        }
    }
    static void adjust_memory_lock() {
        const int row = get_cursor_row();
        if (hp_on(hp_mode_memory_lock) && row > 1) {
            set_term_mode(hp_mode_lock_above);
            set_locked_rows(std::max(0, row - get_view_top()));
        } else if (hp_on(hp_mode_memory_lock)) {
            set_term_mode(hp_mode_lock_at_end);
            set_locked_rows(0);
        } else {
            if (hp_on(hp_mode_lock_at_end))
                reset_term_mode(hp_mode_lock_at_end);
            if (hp_on(hp_mode_lock_above)) {
                reset_term_mode(hp_mode_lock_above);
                set_locked_rows(0);
            }
        }
    }
};

// ---- Menus 4 to 6: device control, device modes, "to device" (marks only)

class funckeyDeviceControl : public funcKeys {
public:
    explicit funckeyDeviceControl(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {" device   modes", " CLOSE  PRINTER", "   to    device",
                                             "ADVANCE   PAGE",  "ADVANCE   LINE",  "  COPY     ALL",
                                             "  COPY    PAGE",  "  COPY    LINE"};
        setLabels(labels);
    }
    void softKey(int key) override {
        if (key == 1) {
            owner.showMenu(menu_device_modes, true);
            return;
        }
        if (key == 3)
            owner.showMenu(menu_to_device, true);
        else
            updateMark(key);
        owner.afterKey();
    }
};

class funckeyDeviceModes : public funcKeys {
public:
    explicit funckeyDeviceModes(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {" device control", " RECORD   MODE", "  LOG    BOTTOM",
                                             "  LOG     TOP",   "", "", "", ""};
        setLabels(labels);
    }
    void softKey(int key) override {
        if (key == 1) {
            owner.showMenu(menu_device_control, true);
            return;
        }
        if (key <= 4)
            updateMark(key);
        owner.afterKey();
    }
};

class funckeyToDevice : public funcKeys {
public:
    explicit funckeyToDevice(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {"", "", "   TO     DISK", "   TO    REMOTE",
                                             "   TO   DISPLAY", "   TO   PRINTER", "", ""};
        setLabels(labels);
    }
    void softKey(int key) override {
        if (key >= 3 && key <= 6)
            updateMark(key);
        owner.afterKey();
    }
};

// ---- Menu 7: display enhancements, chosen by marks and applied by key 3

class funckeyEnhanceVideo : public funcKeys {
public:
    explicit funckeyEnhanceVideo(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {" define  field", "", "  SET   ENHANCMT",
                                             "SECURITY VIDEO", "INVERSE  VIDEO", " BLINK   VIDEO",
                                             "UNDERLNE VIDEO", "  HALF   BRIGHT"};
        setLabels(labels);
    }
    void softKey(int key) override {
        static const int bits[SOFT_KEY_COUNT] = {0, 0, 0, 0x10, 0x02, 0x01, 0x04, 0x08};
        if (key == 1) {
            owner.showMenu(menu_define_field, true);
        } else if (key == 3) {
            int enhancement = 0;
            const bool security = keys[3].marked != 0;
            for (int k = 4; k <= SOFT_KEY_COUNT; ++k) {
                if (keys[k - 1].marked) {
                    enhancement |= bits[k - 1];
                    updateMark(k);
                }
            }
            hp_apply_enhancement(enhancement, cursor_cell_offset(), security, hp_charset_none);
            hp_show_button_bar();
        } else if (key >= 4) {
            updateMark(key);
        }
        owner.afterKey();
    }
};

// ---- Menu 8: field definition and format mode

class funckeyDefineField : public funcKeys {
public:
    explicit funckeyDefineField(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {"enhance  video", " START   UNPRTCT", " START  XMIT FLD",
                                             "  STOP   FIELD",  "", "", "", "FORMAT   MODE"};
        setLabels(labels);
    }
    void softKey(int key) override {
        const bool format = hp_on(hp_mode_format);
        switch (key) {
            case 1: owner.showMenu(menu_enhance_video, true); break;
            case 2:
                if (!format)
                    hp_mark_unprotected_start();
                break;
            case 3:
                if (!format)
                    hp_mark_transmit_only_start();
                break;
            case 4:
                if (!format)
                    hp_mark_field_end();
                break;
            case 8:
                if (format)
                    hp_format_mode_off();
                else
                    hp_format_mode_on();
                updateMark(key);
                break;
            default: break;
        }
        owner.afterKey();
    }
};

// ---- Menu 9: configuration

class funckeyConfigKeys : public funcKeys {
public:
    explicit funckeyConfigKeys(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {" GLOBAL  CONFIG ", "                ",
                                             "DATACOMM CONFIG ", " EXT DEV CONFIG ",
                                             "TERMINAL CONFIG ", "                ",
                                             "                ", "                "};
        setLabels(labels);
    }
    void softKey(int key) override {
        if (key == 1)
            openMainWindowDialog(nullptr, DLG_TERMINAL_SETUP);
    }
};

// ---- Menu 10: the keys of the user-key definition screen

class funckeyDefineKeysMenu : public funcKeys {
public:
    explicit funckeyDefineKeysMenu(funcKeySet& o) : funcKeys(o) {
        static const char* const labels[] = {"                ", "  NEXT   CHOICE ",
                                             "PREVIOUS CHOICE ", " DEFAULT VALUES ",
                                             "                ", "                ",
                                             "DISPLAY FUNCTNS ", "                "};
        setLabels(labels);
    }
    void softKey(int key) override {
        switch (key) {
            case 2: cycle_choice(true); break;
            case 3: cycle_choice(false); break;
            case 4: default_values(); break;
            case 7:
                toggle_mode(TM_SHOW_CONTROLS);
                updateMark(key);
                set_setup_value(setup_key_show_controls, hp_on(TM_SHOW_CONTROLS) ? 1 : 0);
                break;
            default: break;
        }
    }

private:
    static void cycle_choice(bool next) {
        if (get_cursor_col() != attribute_col)
            return;
        const int row = get_cursor_row();
        const char c = cell_byte(row, attribute_col);
        static const char order[] = "NLT";
        const char* at = std::strchr(order, c);
        if (c != 0 && at) {
            const int i = static_cast<int>(at - order);
            set_cell_letter(row, attribute_col, order[(i + (next ? 1 : 2)) % 3]);
        }
        repaint_screen();
    }
    void default_values() {
        hp_format_mode_off();
        {
            HpScreenChange change;
            move_cursor(1, 1);
        }
        const int offset = cursor_cell_offset();
        const int n = get_cell_count() - offset + 1;
        if (offset >= 1 && n > 0)
            erase_cells(offset, n);
        repaint_screen();
        for (int key = 1; key <= SOFT_KEY_COUNT; ++key)
            owner.user().drawKeyDefinition(key, true);
        hp_format_mode_on();
    }
};

}  // namespace

static const ProcessStateReset reset_hp_softkeys{&reset_softkey_state};
// The keys' definitions belong to one terminal: a new emulator starts with the defaults, not
// with what the last session's host defined.
static const EmulatorStepRegistration hp_softkeys_step{step_hp_softkeys,
                                                       [] {
                                                           reset_softkey_state();
                                                           return true;
                                                       },
                                                       &reset_softkey_state};

// ---- funcKeys

funcKeys::funcKeys(funcKeySet& o) : owner(o) {
    for (int i = 0; i < SOFT_KEY_COUNT; ++i)
        keys[i].number = i;
}

void funcKeys::setDefinition(int, int, int, int, const char*) {}
void funcKeys::restoreKey(int) {}
void funcKeys::readKeyFromScreen(int) {}

void funcKeys::updateMark(int key) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return;
    SoftKeyRecord& k = keys[key - 1];
    const size_t n = std::strlen(k.label);
    k.marked = k.marked ? 0 : 1;
    if (k.marked) {
        if (n + 1 < sizeof k.label) {
            k.label[n] = '*';
            k.label[n + 1] = 0;
        }
    } else if (n > 0) {
        k.label[n - 1] = 0;
    }
    draw(key - 1);
    hp_show_button_bar();
}

void funcKeys::setKeyScript(int index) {
    const std::string text = "send <F" + std::to_string(index + 1) + ">";
    copy_text(scriptText, sizeof scriptText, text.data(), text.size());
}

void funcKeys::drawKey(int index, const char* label, const char* script) {
    hook::func_button_set(0, index, label, script);
}

void funcKeys::draw(int index) {
    if (index < 0 || index >= SOFT_KEY_COUNT)
        return;
    setKeyScript(index);
    drawKey(index, keys[index].label, scriptText);
}

void funcKeys::setLabels(const char* const labels[SOFT_KEY_COUNT]) {
    for (int i = 0; i < SOFT_KEY_COUNT; ++i)
        copy_text(keys[i].label, sizeof keys[i].label, labels[i], std::strlen(labels[i]));
}

// ---- funckeyUser

funckeyUser::funckeyUser(funcKeySet& o) : funcKeys(o) {}

void funckeyUser::softKey(int key) { sendKey(key); }

void funckeyUser::setDefinition(int key, int attribute, int labelLength, int stringLength,
                                const char* text) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return;
    SoftKeyRecord& k = keys[key - 1];
    k.attribute = attribute;
    if (stringLength == -1) {
        k.label[0] = 0;
        k.string[0] = 0;
    } else if (text) {
        // The lengths are the definition's; the text may hold fewer bytes.
        const int available = static_cast<int>(std::strlen(text));
        const int label_n = std::clamp(std::min(labelLength, available), 0, SOFT_KEY_LABEL_MAX);
        if (label_n > 0) {
            copy_text(k.label, sizeof k.label, text, static_cast<size_t>(label_n));
            k.marked = 0;
        }
        const int string_start = std::clamp(labelLength, 0, available);
        const int string_n = std::clamp(std::min(stringLength, available - string_start), 0,
                                        SOFT_KEY_STRING_MAX);
        if (string_n > 0)
            copy_text(k.string, sizeof k.string, text + string_start,
                      static_cast<size_t>(string_n));
    }
    if (owner.current == menu_user_keys)
        draw(key - 1);
}

void funckeyUser::restoreKey(int index) {
    if (index < 0 || index >= SOFT_KEY_COUNT)
        return;
    SoftKeyRecord& k = keys[index];
    const std::string label = default_label(index + 1);
    const std::string string = default_string(index + 1);
    copy_text(k.label, sizeof k.label, label.data(), label.size());
    copy_text(k.string, sizeof k.string, string.data(), string.size());
    k.attribute = soft_key_transmit;
    k.marked = 0;
    draw(index);
}

void funckeyUser::readKeyFromScreen(int key) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return;
    SoftKeyRecord& k = keys[key - 1];
    const int row = get_cursor_row();
    switch (cell_byte(row, attribute_col)) {
        case 'N': k.attribute = soft_key_normal; break;
        case 'T': k.attribute = soft_key_transmit; break;
        case 'L': k.attribute = soft_key_local; break;
        default: break;
    }
    std::string label;
    for (int c = 0; c < label_half; ++c)
        label += cell_byte(row, label_first_col + c);
    for (int c = 0; c < label_half; ++c)
        label += cell_byte(row, label_second_col + c);
    copy_text(k.label, sizeof k.label, label.data(), label.size());
    k.marked = 0;
    // The string's field fills its row with blanks that were never typed; they are not part
    // of what the key sends.
    std::string string;
    if (row + 1 <= get_screen_rows() || row + 1 <= get_memory_row_limit())
        for (int c = 1; c <= string_cols && c <= get_screen_cols(); ++c)
            string += cell_byte(row + 1, c);
    const size_t last = string.find_last_not_of(" \0", std::string::npos, 2);
    string.resize(last == std::string::npos ? 0 : last + 1);
    copy_text(k.string, sizeof k.string, string.data(), string.size());
}

void funckeyUser::sendKey(int key) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return;
    const SoftKeyRecord& k = keys[key - 1];
    // Host data never types for the user: a key the host presses reaches the host only when
    // host scripts are allowed.
    if (owner.pressedByHost && k.attribute != soft_key_local &&
        !is_setup_value_on(SK_ALLOW_HOST_SCRIPTS))
        return;
    char buffer[sizeof k.string + 8] = {};
    int n = static_cast<int>(std::strlen(k.string));
    std::memcpy(buffer, k.string, static_cast<size_t>(n));
    if (nsvt() && !hp_on(hp_mode_format) && !hp_on(TM_HP_BLOCK) && !hp_on(hp_mode_strap_g) &&
        !hp_on(hp_mode_strap_h))
        n = std::min(n, 1);
    n = hp_reply_terminator(buffer, n, false, k.attribute != soft_key_normal);
    if (nsvt() && n > 0 && buffer[n - 1] == RS)
        buffer[n++] = RS;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    switch (k.attribute) {
        case soft_key_normal: host_io_write(bytes, n); break;
        case soft_key_local: emulate_host_data(bytes, n); break;
        case soft_key_transmit: term_send(bytes, n, true); break;
        default: break;
    }
    owner.afterKey();
}

std::string funckeyUser::userKeyLabel(int key, bool useDefault) const {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return "";
    return useDefault ? default_label(key) : std::string(owner.user().keys[key - 1].label);
}

std::string funckeyUser::userKeyString(int key, bool useDefault) const {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return "";
    return useDefault ? default_string(key) : std::string(owner.user().keys[key - 1].string);
}

char funckeyUser::userKeyAttributeLetter(int key, bool useDefault) const {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return ' ';
    return useDefault ? 'N' : attribute_letter(owner.user().keys[key - 1].attribute);
}

void funckeyUser::drawKeyDefinition(int key, bool useDefault) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return;
    const std::string label = userKeyLabel(key, useDefault);
    const size_t m = label.size();
    std::string s = "\x1b&a0C\x1bK\x1b&d@f";
    s += static_cast<char>('0' + key);
    s += " \x1b(\x1b&dF";
    s += userKeyAttributeLetter(key, useDefault);
    s += "\x1b]\x1b&d@ LABEL   \x1b[\x1b&dB";
    std::string first = label.substr(0, std::min<size_t>(m, 8));
    first.resize(8, ' ');
    s += first;
    s += "\x1b]\x1b&d@ \x1b[\x1b&dB";
    std::string second = m > 8 ? label.substr(8) : std::string();
    if (second.size() < 7)
        second.resize(7, ' ');
    s += second;
    s += "\x1b]\x1b&d@\x1b" "B\x1b&a0C\x1b[";
    s += userKeyString(key, useDefault);
    s += "\x1b&a81C\x1b]\x1b" "B";
    emulate_host_data(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
}

// ---- funcKeySet

funcKeySet::funcKeySet() {
    menus[menu_user_keys] = std::make_unique<funckeyUser>(*this);
    menus[menu_system] = std::make_unique<funckeySystemLabels>(*this);
    menus[menu_margins_tabs] = std::make_unique<funckeyMarginsTabsCol>(*this);
    menus[menu_modes] = std::make_unique<funckeyModes>(*this);
    menus[menu_device_control] = std::make_unique<funckeyDeviceControl>(*this);
    menus[menu_device_modes] = std::make_unique<funckeyDeviceModes>(*this);
    menus[menu_to_device] = std::make_unique<funckeyToDevice>(*this);
    menus[menu_enhance_video] = std::make_unique<funckeyEnhanceVideo>(*this);
    menus[menu_define_field] = std::make_unique<funckeyDefineField>(*this);
    menus[menu_config] = std::make_unique<funckeyConfigKeys>(*this);
    menus[menu_define_keys] = std::make_unique<funckeyDefineKeysMenu>(*this);
}

funckeyUser& funcKeySet::user() { return static_cast<funckeyUser&>(*menus[menu_user_keys]); }

funcKeys& funcKeySet::menu(int number) {
    return *menus[std::clamp(number, 0, SOFT_KEY_MENU_COUNT - 1)];
}

void funcKeySet::showMenu(int number, bool byUser) {
    if (number < 0 || number >= SOFT_KEY_MENU_COUNT)
        return;
    current = number;
    funcKeys& shown = *menus[number];
    for (int i = 0; i < SOFT_KEY_COUNT; ++i) {
        shown.draw(i);
        if (number == menu_modes)
            shown.updateMark(i + 1);
    }
    hp_show_button_bar();
    shownByUser = byUser && number != menu_define_keys ? 1 : 0;
}

void funcKeySet::saveMenu() {
    // The keys keep their values in their menus, so the menu's number is all that showing it
    // again needs.
    if (current != menu_define_keys)
        saved = current;
}

void funcKeySet::restore() {
    if (saved >= 0) {
        showMenu(saved, false);
        return;
    }
    for (int i = 0; i < SOFT_KEY_COUNT; ++i)
        user().restoreKey(i);
}

void funcKeySet::afterKey() {
    if (bellAfterKey)
        ctl_bell();
    if (returnAfterKey) {
        const uint8_t cr = 0x0D;
        term_send(&cr, 1, true);
    }
}

void funcKeySet::setEchoMode(int byte) {
    if (byte < '0' || byte > '3')
        return;
    const int v = byte - '0';
    bellAfterKey = v & 1;
    returnAfterKey = (v >> 1) & 1;
}

int funcKeySet::definitionLine(char* buffer, int position, int key) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return position;
    const SoftKeyRecord& k = user().keys[key - 1];
    char text[128];
    const int n = std::snprintf(text, sizeof text, "&f%dk2a16d%03dL%-16s%s", key,
                                static_cast<int>(std::strlen(k.string)), k.label, k.string);
    const int length = std::clamp(n, 0, static_cast<int>(sizeof text) - 1);
    buffer[position] = 0x1B;
    std::memcpy(buffer + position + 1, text, static_cast<size_t>(length));
    buffer[position + 1 + length] = 0x0D;
    buffer[position + 2 + length] = 0x0A;
    return position + 1 + length + 2;
}

void funcKeySet::press(int key, bool byHost) {
    if (key < 1 || key > SOFT_KEY_COUNT)
        return;
    pressedByHost = byHost;
    menus[current]->softKey(key);
    pressedByHost = false;
}

funcKeySet& hp_softkey_set() {
    if (!the_set)
        the_set = std::make_unique<funcKeySet>();
    return *the_set;
}

std::string hp_softkey_definition_line(int key) {
    char buffer[160];
    const int n = hp_softkey_set().definitionLine(buffer, 0, key);
    return std::string(buffer, static_cast<size_t>(n));
}
