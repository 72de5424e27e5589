#include "display/keymap_editor.h"

#include <algorithm>
#include <cstring>

#include "display/keyboard_layouts.h"
#include "display/keyboard_pictures.h"
#include "settings/translation.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

constexpr int KEY_CAPS_LOCK = 83;
constexpr int KEY_LEFT_SHIFT = 85;
constexpr int KEY_RIGHT_SHIFT = 86;
constexpr int KEY_LEFT_CTRL = 87;
constexpr int KEY_RIGHT_CTRL = 88;
constexpr int KEY_LEFT_ALT = 89;
constexpr int KEY_RIGHT_ALT = 90;
constexpr int KEY_F13 = 66;
constexpr int KEY_F24 = 77;
constexpr int KEY_ESC = 53;
constexpr int KEY_GRAVE = 1;
constexpr int SCAN_ESC = 1;
constexpr int SCAN_GRAVE = 41;

constexpr int CODE_CAPS = 321;
constexpr int CODE_SHIFT = 322;
constexpr int CODE_CTRL = 323;
constexpr int CODE_ALT = 324;
constexpr int CODE_NUM_LOCK = 336;

PcKeyboardPicture* pc_picture = nullptr;
TermKeyboardPicture* term_picture = nullptr;

void free_pictures() {
    delete pc_picture;
    delete term_picture;
    pc_picture = nullptr;
    term_picture = nullptr;
}
const ProcessStateReset reset_pictures{&free_pictures};

// ---- Captions.

struct FunctionCaption {
    int code;
    const char16_t* caption;
};

// The short captions of function codes, in the order the dialog's table keeps them.
const FunctionCaption kFunctionCaptions[] = {
    {257, u"Hold"}, {260, u"Break"}, {262, u"F1"}, {263, u"F2"}, {264, u"F3"}, {265, u"F4"},
    {266, u"F5"}, {267, u"F6"}, {268, u"F7"}, {269, u"F8"}, {270, u"F9"}, {271, u"F10"},
    {272, u"F11"}, {273, u"F12"}, {274, u"F13"}, {275, u"F14"}, {276, u"F15"}, {277, u"F16"},
    {286, u"Help"}, {287, u"Do"}, {278, u"F17"}, {279, u"F18"}, {280, u"F19"}, {281, u"F20"},
    {282, u"F21"}, {283, u"F22"}, {284, u"F23"}, {285, u"F24"}, {288, u"^^^"}, {289, u"vvv"},
    {290, u"<<<"}, {291, u">>>"}, {292, u"PF1"}, {293, u"PF2"}, {294, u"PF3"}, {295, u"PF4"},
    {296, u"KP0"}, {297, u"KP1"}, {298, u"KP2"}, {299, u"KP3"}, {300, u"KP4"}, {301, u"KP5"},
    {302, u"KP6"}, {303, u"KP7"}, {304, u"KP8"}, {305, u"KP9"}, {306, u"-"}, {307, u","},
    {308, u"Enter"}, {441, u"Enter"}, {442, u"Enter"}, {309, u"."}, {310, u"Tab"},
    {311, u"<x]"}, {312, u"Comps"}, {314, u"Retrn"}, {315, u"Find"}, {316, u"Sel"},
    {317, u"Ins"}, {318, u"Rem"}, {319, u"Prev"}, {320, u"Next"}, {321, u"Caps"},
    {322, u"Shift"}, {323, u"Ctrl"}, {324, u"Alt"}, {325, u"+"}, {326, u"*"}, {327, u"/"},
    {328, u"Scrol"}, {329, u"Pause"}, {330, u"Del"}, {331, u"Home"}, {414, u"Ruler"},
    {415, u"Jump"}, {416, u"JmpBk"}, {332, u"PgUp"}, {333, u"End"}, {334, u"PgDn"},
    {335, u"Esc"}, {336, u"Num"}, {337, u"ErEop"}, {338, u"ErEol"}, {339, u"C1"}, {340, u"C2"},
    {341, u"C3"}, {342, u"C4"}, {432, u"K1"}, {433, u"K2"}, {434, u"K3"}, {418, u"CE"},
    {343, u"InsC"}, {344, u"InsL"}, {345, u"DelC"}, {346, u"DelL"}, {347, u"Repl"},
    {348, u"Send"}, {457, u"SnMsg"}, {456, u"SndLn"}, {349, u"Clrl"}, {350, u"Clear"},
    {381, u"Push"}, {382, u"AutoR"}, {259, u"Setup"}, {261, u"Dial"}, {351, u"Reset"},
    {352, u"ErEof"}, {354, u"ErInp"}, {355, u"FM"}, {356, u"Lang"}, {357, u"Rev"},
    {413, u"sRev"}, {358, u"ClrP"}, {359, u"Dup"}, {363, u"SysRq"}, {364, u"Attn"},
    {368, u"FstUp"}, {369, u"FstDn"}, {370, u"<<--"}, {371, u"-->>"}, {372, u"PA1"},
    {373, u"PA2"}, {374, u"PA3"}, {375, u"BkTab"}, {376, u"RevSc"}, {377, u"HebSc"},
    {378, u"EngSc"}, {379, u"Heb"}, {380, u"Eng"}, {409, u"PrvW"}, {408, u"NxtW"},
    {383, u"DelW"}, {410, u"StrL"}, {411, u"EndL"}, {412, u"Wrap"}, {384, u"NL"}, {417, u"LF"},
    {443, u"Menu"}, {445, u"Sys"}, {444, u"User"}, {448, u"Mods"}, {385, u"CrSel"},
    {407, u"CrHm"}, {390, u"Test"}, {391, u"Close"}, {392, u"FExit"}, {393, u"F+"},
    {394, u"F-"}, {395, u"Hex"}, {398, u"RlDn"}, {399, u"RlUp"}, {446, u"LXtC"},
    {447, u"RXtC"}, {453, u"NuTab"}, {451, u"StTab"}, {452, u"ClTab"}, {449, u"SfRst"},
    {450, u"HdRst"}, {386, u"SelUp"}, {387, u"SelDn"}, {388, u"SelLf"}, {389, u"SelRt"},
    {258, u"Print"}, {455, u"PrMsg"}, {454, u"PrtLn"}, {400, u"Rec"}, {401, u"Play"},
    {402, u"mRec"}, {403, u"mPaus"}, {404, u"mQuit"}, {405, u"mPlay"}, {406, u"mEdit"},
    {458, u""},
};

// The names of the PC keys in the dialog's information line, by key number.
const char* const kKeyDisplayNames[KEY_TABLE_ROWS] = {
    nullptr, "`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "\\",
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'",
    "OEM 8", "Z", "X", "C", "V", "B", "N", "M", ",", ".",
    "<", "ABNT1", "ABNT2", "/", "Space", "Esc",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "PrintScreen", "ScrollLock", "Pause", "BackSpace", "Tab", "CapsLock", "Enter",
    "Left-Shift", "Right-Shift", "Left-Ctrl", "Right-Ctrl", "Left-Alt", "Right-Alt",
    "Insert", "Home", "PageUp", "Delete", "End", "PageDown", "Up", "Left", "Down", "Right",
    "NumLock", "KP-/", "KP-*", "KP--", "KP-Home", "KP-Up", "KP-PageUp", "KP-+", "KP-Left",
    "KP-5", "KP-Right", "KP-End", "KP-Down", "KP-PageDown", "KP-Enter", "KP-Ins", "KP-Del",
    "KP-Separator", "Left-Compose", "Right-Compose", "KP-=",
    "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
    nullptr, nullptr, "Help", "CE", nullptr, nullptr, "LK-Esc", "LK-OEM3",
};

bool valid_pc_index(const PcKeyboardPicture* model, int index) {
    if (!model || index < 1 || index >= KBMAP_PICTURE_KEYS)
        return false;
    for (int i = 1; i <= index; ++i)
        if (model->keys[i].width <= 0)
            return false;
    return true;
}

bool valid_term_index(const TermKeyboardPicture* terminal, int index) {
    if (!terminal || index < 1 || index >= KBMAP_PICTURE_KEYS)
        return false;
    for (int i = 1; i <= index; ++i)
        if (terminal->keys[i].width == 0)
            return false;
    return true;
}

int pc_key(const PcKeyboardPicture* model, int index) {
    const int key = model->keys[index].key;
    return key >= 0 && key <= KEY_NUMBER_MAX ? key : -1;
}

bool selected_special(const PcKeyboardPicture* model, int which) {
    const int index = model->special[which];
    return index != 0 && model->keys[index].selected;
}

void recompute_pc_state(PcKeyboardPicture* model) {
    int state = 0;
    if (selected_special(model, KBMAP_LEFT_SHIFT))
        state |= 1;
    if (selected_special(model, KBMAP_LEFT_CTRL))
        state |= 2;
    if (selected_special(model, KBMAP_LEFT_ALT))
        state |= 4;
    if (model->altgr && selected_special(model, KBMAP_RIGHT_ALT))
        state |= 6;
    model->shown_state = state;
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void build_terminal_picture(TermKeyboardPicture* terminal, int cls) {
    const TermKeyboardDescriptor& picture = get_class_descriptor(cls);
    for (int i = 1; i <= picture.key_count && i < KBMAP_PICTURE_KEYS - 1; ++i) {
        const TermPictureRecord& r = picture.records[i];
        if (r.width == 0)
            break;
        TermPictureKey& k = terminal->keys[i];
        k = {r.x, r.y, r.width, r.height, 0, static_cast<uint16_t>(r.value & 0xFFFF),
             static_cast<uint16_t>((r.value >> 16) & 0xFFFF)};
        int first = -1;
        if (k.code == CODE_SHIFT)
            first = KBMAP_FIRST_SHIFT;
        else if (k.code == CODE_CTRL)
            first = KBMAP_FIRST_CTRL;
        else if (k.code == CODE_ALT)
            first = KBMAP_FIRST_ALT;
        if (first >= 0) {
            // The second slot of a kind comes just before its first one.
            int32_t& slot = terminal->modifier_keys[first];
            (slot == 0 ? slot : terminal->modifier_keys[first - 1]) = i;
        }
    }
}

void copy_pc_template(PcKeyboardPicture* model, const KeyboardMap* kbd) {
    const PcKeyboardTemplate& t = pc_keyboard_template(kbd->keyboard_family);
    for (int i = 1; i <= t.key_count && i < KBMAP_PICTURE_KEYS - 1; ++i) {
        const PcTemplateKey& k = t.keys[i];
        int key = k.key;
        if (kbd->keyboard_type == KEYBOARD_TYPE_LK461) {
            if (key == KEY_ESC)
                key = PC_KEY_LK_ESC;
            else if (key == KEY_GRAVE)
                key = PC_KEY_LK_OEM3;
        }
        model->keys[i] = {k.x, k.y, k.width, k.height, 0, key, k.scan};
    }
}

void take_undo_copy(PcKeyboardPicture* model, const KeyboardMap* kbd) {
    std::memcpy(model->undo_table, kbd->current_table, sizeof model->undo_table);
    for (int row = 0; row < KEY_TABLE_SIZE; ++row) {
        const char* text = kbd->current_strings[row];
        model->undo_has_text[row] = text != nullptr;
        model->undo_text[row] = text ? text : "";
    }
}

bool text_changed(const PcKeyboardPicture* model, const KeyboardMap* kbd, int row) {
    const char* text = kbd->current_strings[row];
    if ((text != nullptr) != model->undo_has_text[row])
        return true;
    return text && model->undo_text[row] != text;
}

void restore_undo_copy(PcKeyboardPicture* model) {
    KeyboardMap* kbd = model->keyboard;
    for (int state = 0; state < SHIFT_STATE_COUNT; ++state) {
        for (int key = 0; key < KEY_TABLE_ROWS; ++key) {
            const int row = key_table_row(key, state);
            if (text_changed(model, kbd, row)) {
                if (model->undo_has_text[row])
                    kbd_set_key_string(kbd, make_key_index(key, state), TK_SCRIPT_COMMAND,
                                       model->undo_text[row].c_str());
                else
                    kbd_free_key_string(kbd, row);
            }
            kbd->current_table[row] = model->undo_table[row];
        }
    }
    kbd->scan_map[SCAN_ESC] = model->undo_scan_esc;
    kbd->scan_map[SCAN_GRAVE] = model->undo_scan_grave;
}

}  // namespace

PcKeyboardPicture* kbmap_pc_picture() { return pc_picture; }
TermKeyboardPicture* kbmap_term_picture() { return term_picture; }

// ---- Life.

bool kbmap_create() {
    KeyboardMap* kbd = get_keyboard();
    if (!kbd)
        return false;
    free_pictures();
    term_picture = new TermKeyboardPicture{};
    build_terminal_picture(term_picture, get_term_mode(TM_EMULATION_CLASS));

    pc_picture = new PcKeyboardPicture{};
    PcKeyboardPicture* model = pc_picture;
    model->keyboard = kbd;
    copy_pc_template(model, kbd);
    model->undo_scan_esc = kbd->scan_map[SCAN_ESC];
    model->undo_scan_grave = kbd->scan_map[SCAN_GRAVE];
    kbd_set_keyboard_type_keys(kbd);
    model->current_table = kbd->current_table;
    model->default_table = kbd->default_table;
    take_undo_copy(model, kbd);

    const int special_keys[KBMAP_SPECIAL_COUNT] = {KEY_CAPS_LOCK,  KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT,
                                                   KEY_LEFT_CTRL,  KEY_RIGHT_CTRL, KEY_LEFT_ALT,
                                                   KEY_RIGHT_ALT};
    for (int i = 1; model->keys[i].width > 0; ++i) {
        model->keys[i].selected = 0;
        for (int s = 0; s < KBMAP_SPECIAL_COUNT; ++s)
            if (model->keys[i].key == special_keys[s])
                model->special[s] = i;
    }
    kbmap_update_scan_codes(model);
    return true;
}

void kbmap_close(bool undo) {
    if (undo && pc_picture && pc_picture->keyboard == get_keyboard())
        restore_undo_copy(pc_picture);
    free_pictures();
}

bool kbmap_has_changes(const PcKeyboardPicture* model) {
    if (!model || !model->keyboard)
        return false;
    if (std::memcmp(model->current_table, model->undo_table, sizeof model->undo_table) != 0)
        return true;
    // A script command edited in place changes no code, but it is a change all the same.
    for (int row = 0; row < KEY_TABLE_SIZE; ++row)
        if (text_changed(model, model->keyboard, row))
            return true;
    return false;
}

const char* kbmap_class_display_name(int cls) {
    switch (cls) {
        case 4: case 5: return "DG";
        case 6: return "SCO ANSI";
        case 7: return "AIX";
        case 8: return "AT386";
        case 9: return "Wyse";
        case 10: return "IBM 3270";
        case 11: return "IBM 5250";
        case 12: return "TVI";
        case 13: return "BBS ANSI";
        case 14: return "Siemens";
        case 15: return "Tandem";
        case 16: return "HP";
        case 17: return "Linux";
        case 18: return "IBM 3151";
        case 19: return "ADDS";
        case 20: return "HZ 1500";
        case 21: return "XTerm";
        case 22: return "WY370";
        default: return "VT";
    }
}

void kbmap_keyboard_title(char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    const std::string title =
        trFillIn("%s Keyboard", kbmap_class_display_name(get_term_mode(TM_EMULATION_CLASS)), "");
    const std::size_t n = std::min(title.size(), size - 1);
    std::memcpy(buffer, title.data(), n);
    buffer[n] = '\0';
}

// ---- Keys and their flags.

int kbmap_pc_key_number(const PcKeyboardPicture* model, int index) {
    return valid_pc_index(model, index) ? model->keys[index].key : 0;
}

uint8_t kbmap_pc_key_flag(const PcKeyboardPicture* model, int index) {
    return valid_pc_index(model, index) ? model->keys[index].selected : 0;
}

void kbmap_select_pc_key(PcKeyboardPicture* model, int index, uint8_t flag) {
    if (valid_pc_index(model, index))
        model->keys[index].selected = flag;
}

void kbmap_select_term_key(TermKeyboardPicture* terminal, int index, uint8_t flag) {
    if (valid_term_index(terminal, index))
        terminal->keys[index].selected = flag;
}

KeyIndex kbmap_key_index_with_state(const PcKeyboardPicture* model, int index) {
    if (!valid_pc_index(model, index))
        return 0;
    return make_key_index(model->keys[index].key, model->shown_state);
}

TermKeyCode kbmap_pc_key_mapping(const PcKeyboardPicture* model, int index) {
    if (!valid_pc_index(model, index))
        return 0;
    const int key = pc_key(model, index);
    if (key < 0)
        return 0;
    const int code = model->current_table[key_table_row(key, model->shown_state)];
    if (code != 0)
        return code;
    if (key == KEY_LEFT_ALT || key == KEY_RIGHT_ALT)
        return CODE_ALT;
    if (key == KEY_LEFT_CTRL || key == KEY_RIGHT_CTRL)
        return CODE_CTRL;
    if (key == KEY_LEFT_SHIFT || key == KEY_RIGHT_SHIFT)
        return CODE_SHIFT;
    return 0;
}

TermKeyCode kbmap_term_key_code_at(const TermKeyboardPicture* terminal, int index) {
    if (!valid_term_index(terminal, index))
        return 0;
    const TermPictureKey& k = terminal->keys[index];
    const int code = k.code;
    const int variant = k.variant;
    const int second = variant & TK_BASE_MASK;
    const bool shift_form = variant & 0x200, ctrl_form = variant & 0x400,
               alt_form = variant & 0x800;
    if (code == CODE_SHIFT || code == CODE_CTRL || code == CODE_ALT)
        return code;
    switch (terminal->shown_state) {
        case 0: return code;
        case 1: return shift_form ? (second ? second : code + TK_MOD_SHIFT) : 0;
        case 2: return ctrl_form ? code + TK_MOD_CTRL : 0;
        case 3:
            if (!(shift_form && ctrl_form && alt_form))
                return 0;
            return second ? second + TK_MOD_CTRL : code + TK_MOD_SHIFT_CTRL;
        case 4: return alt_form ? (second ? second : code + TK_MOD_ALT) : 0;
        default: return 0;
    }
}

// ---- Captions.

const char16_t* kbmap_function_caption(int code) {
    for (const FunctionCaption& c : kFunctionCaptions)
        if (c.code == code)
            return c.caption;
    return nullptr;
}

const char* kbmap_key_display_name(int key) {
    return key >= 0 && key < KEY_TABLE_ROWS ? kKeyDisplayNames[key] : nullptr;
}

bool kbmap_code_caption(const PcKeyboardPicture* model, int code, std::u16string* caption,
                        int scan) {
    if (!caption)
        return false;
    caption->clear();
    if (code == TK_SCRIPT_COMMAND) {
        *caption = u"Cmd";
        return false;
    }
    if (code == TK_SCRIPT_FILE) {
        *caption = u"Scr";
        return false;
    }
    if (code > 4095)
        return false;
    if (code == TK_UNTRANSLATED && scan > 0 && model) {
        int ch = 0;
        bool dead = false;
        const bool caps = selected_special(model, KBMAP_CAPS_LOCK);
        if (kbd_scan_translate_key(model->keyboard, scan, model->shown_state, caps ? 1 : 0, &ch,
                                   &dead) &&
            ch > 0 && ch < 0x10000)
            caption->push_back(static_cast<char16_t>(ch));
        return dead;
    }
    const int base = code & TK_BASE_MASK;
    if (is_letter(base)) {
        if (code & TK_MOD_CTRL)
            caption->push_back(u'^');
        caption->push_back(static_cast<char16_t>(base >= 'a' ? base - 'a' + 'A' : base));
        return false;
    }
    if (base == ' ') {
        *caption = u"Space";
        return false;
    }
    if (base == 27) {
        *caption = u"Esc";
        return false;
    }
    if (code & TK_MOD_SHIFT)
        caption->push_back(u's');
    if (code & TK_MOD_CTRL)
        caption->push_back(u'^');
    if (code & TK_MOD_ALT)
        caption->push_back(u'a');
    if (base > 255) {
        if (const char16_t* text = kbmap_function_caption(base))
            caption->append(text);
    } else if (base != 0) {
        caption->push_back(static_cast<char16_t>(base));
    }
    return false;
}

std::string kbmap_modifier_caption(KeyIndex index) {
    const int key = index & TK_BASE_MASK;
    const char* name = kbmap_key_display_name(key);
    if (!name)
        return "";
    if (key >= KEY_LEFT_SHIFT && key <= KEY_RIGHT_ALT)
        return name;
    std::string caption;
    if (index & 0x200)
        caption += "Shift+";
    if (index & 0x400)
        caption += "Ctrl+";
    if (index & 0x800)
        caption += "Alt+";
    return caption + name;
}

bool kbmap_find_mapping(const PcKeyboardPicture* model, int code, int* key, int* state) {
    if (!model)
        return false;
    bool noted = false;
    int noted_key = 0, noted_state = 0;
    const bool prefer_others = model->keyboard && model->keyboard->keyboard_type == 0;
    for (int s = 0; s < SHIFT_STATE_COUNT; ++s) {
        for (int k = 0; k < KEY_TABLE_ROWS; ++k) {
            if (model->current_table[key_table_row(k, s)] != code)
                continue;
            if (prefer_others && k >= KEY_F13 && k <= KEY_F24) {
                noted = true;
                noted_key = k;
                noted_state = s;
                continue;
            }
            if (key)
                *key = k;
            if (state)
                *state = s;
            return true;
        }
    }
    if (noted) {
        if (key)
            *key = noted_key;
        if (state)
            *state = noted_state;
    }
    return noted;
}

// ---- Edits.

bool kbmap_is_assignable_code(int code) {
    return !(code >= CODE_CAPS && code <= CODE_ALT) && code != CODE_NUM_LOCK;
}

bool kbmap_is_assignable_key_code(int code) {
    return kbmap_is_assignable_code(code) && code != TK_UNTRANSLATED;
}

KeyIndex kbmap_get_key_text(PcKeyboardPicture* model, int index, std::string* text) {
    std::string* out = text ? text : model ? &model->copied_text : nullptr;
    if (out)
        out->clear();
    if (!valid_pc_index(model, index) || pc_key(model, index) < 0)
        return 0;
    const int key = pc_key(model, index);
    const KeyIndex key_index = make_key_index(key, model->shown_state);
    if (model->current_table[key_table_row(key, model->shown_state)] == TK_SCRIPT_COMMAND) {
        if (const char* command = kbd_key_string(model->keyboard, model->shown_state, key))
            *out = command;
    }
    return key_index;
}

bool kbmap_assign_key(PcKeyboardPicture* model, int target, int source, int code) {
    if (!valid_pc_index(model, target) || pc_key(model, target) < 0)
        return false;
    if (!kbmap_is_assignable_key_code(code))
        return false;
    const int key = pc_key(model, target);
    model->current_table[key_table_row(key, model->shown_state)] = static_cast<uint16_t>(code);
    if (code == TK_SCRIPT_COMMAND) {
        std::string text;
        if (source != 0)
            kbmap_get_key_text(model, source, &text);
        else
            text = model->copied_text;
        kbd_set_key_string(model->keyboard, make_key_index(key, model->shown_state),
                           TK_SCRIPT_COMMAND, text.c_str());
    }
    return true;
}

void kbmap_copy_key(int pc_index, int term_index, bool cut) {
    PcKeyboardPicture* model = pc_picture;
    if (!model)
        return;
    int pending = 0;
    if (pc_index != 0) {
        kbmap_get_key_text(model, pc_index, nullptr);
        pending = kbmap_pc_key_mapping(model, pc_index);
    } else if (term_index != 0) {
        pending = kbmap_term_key_code_at(term_picture, term_index);
    }
    model->pending_code = static_cast<uint16_t>(pending);
    model->pending_source = pc_index;
    model->paste_armed = kbmap_is_assignable_key_code(pending) ? 1 : 0;
    if (cut && model->pending_source != 0)
        kbmap_reset_key(model, model->pending_source);
}

bool kbmap_assign_pending(PcKeyboardPicture* model, int index) {
    if (!model || !model->paste_armed)
        return false;
    return kbmap_assign_key(model, index, 0, model->pending_code);
}

void kbmap_reset_key(PcKeyboardPicture* model, int index) {
    if (!valid_pc_index(model, index) || pc_key(model, index) < 0)
        return;
    const int key = pc_key(model, index);
    const int row = key_table_row(key, model->shown_state);
    const bool was_default = model->current_table[row] == model->default_table[row];
    kbd_reset_key(model->keyboard, make_key_index(key, model->shown_state));
    if (was_default)
        model->current_table[row] = 0;
}

// ---- Toggles and the shown states.

void kbmap_on_pc_key_pressed(PcKeyboardPicture* model, int index, uint8_t flag) {
    if (!model || index == 0)
        return;
    int which = -1;
    for (int s = 0; s < KBMAP_SPECIAL_COUNT; ++s)
        if (model->special[s] == index)
            which = s;
    if (which < 0)
        return;
    model->keys[index].selected = flag;
    int twin = -1;
    switch (which) {
        case KBMAP_LEFT_SHIFT: twin = KBMAP_RIGHT_SHIFT; break;
        case KBMAP_RIGHT_SHIFT: twin = KBMAP_LEFT_SHIFT; break;
        case KBMAP_LEFT_CTRL: twin = KBMAP_RIGHT_CTRL; break;
        case KBMAP_RIGHT_CTRL: twin = KBMAP_LEFT_CTRL; break;
        case KBMAP_LEFT_ALT: twin = model->altgr ? -1 : KBMAP_RIGHT_ALT; break;
        case KBMAP_RIGHT_ALT: twin = model->altgr ? -1 : KBMAP_LEFT_ALT; break;
        default: break;
    }
    if (twin >= 0 && model->special[twin] != 0)
        model->keys[model->special[twin]].selected = flag;
    recompute_pc_state(model);
}

void kbmap_on_term_key_pressed(TermKeyboardPicture* terminal, int index, uint8_t flag) {
    if (!terminal || index == 0)
        return;
    int which = -1;
    for (int m = 0; m < KBMAP_TERM_MODIFIER_COUNT; ++m)
        if (terminal->modifier_keys[m] == index)
            which = m;
    if (which < 0)
        return;
    const int pair = terminal->modifier_keys[which ^ 1];
    terminal->keys[index].selected = flag;
    if (pair != 0)
        terminal->keys[pair].selected = flag;
    auto on = [&](int m) {
        const int i = terminal->modifier_keys[m];
        return i != 0 && terminal->keys[i].selected;
    };
    terminal->shown_state = (on(KBMAP_FIRST_SHIFT) ? 1 : 0) | (on(KBMAP_FIRST_CTRL) ? 2 : 0) |
                            (on(KBMAP_FIRST_ALT) ? 4 : 0);
}

void kbmap_update_scan_codes(PcKeyboardPicture* model) {
    if (!model || !model->keyboard)
        return;
    const KeyboardMap* kbd = model->keyboard;
    for (int i = 1; model->keys[i].width > 0; ++i) {
        const int scan = model->keys[i].scan;
        if (scan > 0 && scan < KBD_SCAN_MAP_SIZE)
            model->keys[i].key = kbd->scan_map[scan];
    }
    model->altgr = kbd->locale_table[KBD_LOCALE_TABLE_SIZE - 1] != 0 ? 1 : 0;
    if (!model->altgr && model->special[KBMAP_RIGHT_ALT] != 0)
        model->keys[model->special[KBMAP_RIGHT_ALT]].selected =
            selected_special(model, KBMAP_LEFT_ALT) ? 1 : 0;
    recompute_pc_state(model);
}
