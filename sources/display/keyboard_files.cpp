#include "display/keyboard_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/ini_merge.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "unicode/unicode.h"

namespace {

// Characters that the script language reads specially; written with a backslash before them.
constexpr char kScriptSpecials[] = "\"$;[]\\{}";
constexpr int SCRIPT_FILE_RUN_MODE = 3;
constexpr int SCAN_ESC = 1;
constexpr int SCAN_GRAVE = 41;
constexpr int EXTRA_LIST_CAPS = 1;
constexpr int EXTRA_LIST_STATE = 7;
constexpr int LOCALE_BLOCK = 256;

// The US characters of the character keys 1..51, unshifted and shifted (as in the layouts).
constexpr char kUsPlain[] = "`1234567890-=qwertyuiop[]\\asdfghjkl;'$zxcvbnm,.</./";
constexpr char kUsShifted[] = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"?ZXCVBNM<>>?.?";
constexpr int CHARACTER_KEYS = 51;
constexpr int KEY_SPACE = 52;

std::string scan_code_file;

void reset_keyboard_files_state() { scan_code_file.clear(); }
const ProcessStateReset reset_keyboard_files{&reset_keyboard_files_state};

int locale_index(int caps, int state, int scan) {
    return caps * 8 * LOCALE_BLOCK + state * LOCALE_BLOCK + scan;
}

void append_modifiers(std::string& out, int bits) {
    if (bits & TK_MOD_SHIFT)
        out += "shift+";
    if (bits & TK_MOD_CTRL)
        out += "ctrl+";
    if (bits & TK_MOD_ALT)
        out += "alt+";
}

// The keys whose names are special characters of the script language.
bool needs_backslash(int key) { return key == 24 || key == 25 || key == 26 || key == 36; }

// A text goes between braces when it reads back unchanged from there: balanced braces, no
// backslash and no line end. Other texts are written as a quoted word with escapes.
bool fits_in_braces(const std::string& text) {
    int depth = 0;
    for (char c : text) {
        if (c == '\\' || c == '\n' || c == '\r')
            return false;
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            if (std::strchr(kScriptSpecials, c))
                out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string text_or_empty(const char* s) { return s ? s : ""; }

std::string key_line(const KeyboardMap* kbd, int state, int key) {
    const int row = key_table_row(key, state);
    const int code = kbd->current_table[row];
    if (!pc_key_name(key))
        return "";
    if (code == TK_SCRIPT_COMMAND || code == TK_SCRIPT_FILE) {
        const std::string text = text_or_empty(kbd->current_strings[row]);
        std::vector<char> buffer(text.size() * 4 + 128);
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        if (format_key_command_text(state, key, code, buffer.data(),
                                    static_cast<int>(buffer.size())) < 0)
            return "";
        return buffer.data();
    }
    // A code that no "send" can name (an unnamed function or local code) is not written: the
    // line would not read back, and a failing line would stop the rest of the file.
    if (format_key_code_text(code).empty())
        return "";
    char line[256];
    if (format_key_command_text(state, key, code, line, sizeof line) < 0)
        return "";
    return line;
}

}  // namespace

// ---- Locale files.

std::string kbd_clean_locale_name(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p)
        if (*p != '/')
            out += *p;
    for (size_t at; (at = out.find("..")) != std::string::npos;)
        out.erase(at, 2);
    return out;
}

std::string kbd_locale_file_name(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) {
        switch (*p) {
            case ' ': out += '_'; break;
            case '(': out += '-'; break;
            case ')': out += '~'; break;
            case ',': out += '^'; break;
            default: out += *p; break;
        }
    }
    return out + KBD_LOCALE_EXTENSION;
}

void kbd_builtin_locale_table(int16_t* table) {
    if (!table)
        return;
    std::memset(table, 0, KBD_LOCALE_TABLE_SIZE * sizeof table[0]);
    for (int scan = 1; scan < LOCALE_BLOCK; ++scan) {
        const int key = scan == SCAN_GRAVE ? PC_KEY_GRAVE : kbd_get_scan_map_entry(scan);
        int plain = 0;
        int shifted = 0;
        if (key >= 1 && key <= CHARACTER_KEYS) {
            plain = static_cast<unsigned char>(kUsPlain[key - 1]);
            shifted = static_cast<unsigned char>(kUsShifted[key - 1]);
        } else if (key == KEY_SPACE) {
            plain = shifted = ' ';
        }
        if (!plain)
            continue;
        const bool letter = plain >= 'a' && plain <= 'z';
        for (int caps = 0; caps <= 1; ++caps) {
            const bool swap = caps == 1 && letter;
            table[locale_index(caps, 0, scan)] = static_cast<int16_t>(swap ? shifted : plain);
            table[locale_index(caps, 1, scan)] = static_cast<int16_t>(swap ? plain : shifted);
            if (letter)
                table[locale_index(caps, 2, scan)] = static_cast<int16_t>(plain - 'a' + 1);
        }
    }
    // The extra key list: the keys in scan-code order; a US keyboard has no AltGr key, so the
    // last entry stays 0.
    for (int scan = 1; scan < LOCALE_BLOCK - 1; ++scan)
        table[locale_index(EXTRA_LIST_CAPS, EXTRA_LIST_STATE, scan)] =
            static_cast<int16_t>(scan == SCAN_ESC ? PC_KEY_ESC : kbd_get_scan_map_entry(scan));
}

void kbd_read_locale_file(KeyboardMap* kbd) {
    if (!kbd)
        return;
    const std::string path = std::string(getInstallDir()) + KBD_LOCALE_FOLDER + "/" +
                             kbd_locale_file_name(kbd->locale_name);
    char* bytes = reinterpret_cast<char*>(kbd->locale_table);
    static_assert(sizeof(KeyboardMap::locale_table) == KBD_LOCALE_FILE_SIZE,
                  "the locale file fills the translation table");
    if (read_file(path.c_str(), bytes, KBD_LOCALE_FILE_SIZE, false) != KBD_LOCALE_FILE_SIZE) {
        kbd_builtin_locale_table(kbd->locale_table);
        if (std::strcmp(kbd->locale_name, KBD_DEFAULT_LOCALE) != 0) {
            std::string text = trToBuffer(LOCALE_READ_ERROR_TEXT);
            const std::string::size_type at = text.find("%s");
            if (at != std::string::npos)
                text.replace(at, 2, kbd->locale_name);
            notice_box(text.c_str());
            _safe_strncpy(kbd->locale_name, KBD_DEFAULT_LOCALE);
        }
    }
    if (kbd->locale_table[locale_index(EXTRA_LIST_CAPS, EXTRA_LIST_STATE, 1)] == 0) {
        int16_t builtin[KBD_LOCALE_TABLE_SIZE];
        kbd_builtin_locale_table(builtin);
        const int first = locale_index(EXTRA_LIST_CAPS, EXTRA_LIST_STATE, 1);
        std::memcpy(&kbd->locale_table[first], &builtin[first],
                    (LOCALE_BLOCK - 1) * sizeof builtin[0]);
    }
    kbd_copy_scan_map(kbd);
}

void kbd_set_locale(KeyboardMap* kbd, const char* name) {
    if (!kbd || !name)
        return;
    const std::string clean = kbd_clean_locale_name(name);
    if (clean == kbd->locale_name)
        return;
    _safe_strncpy(kbd->locale_name, clean.c_str());
    kbd_read_locale_file(kbd);
}

void kbd_set_default_locale(KeyboardMap* kbd) {
    if (!kbd)
        return;
    _safe_strncpy(kbd->locale_name, KBD_DEFAULT_LOCALE);
    kbd_build_scan_map();
    kbd_read_locale_file(kbd);
}

// ---- Keyboard files.

namespace {

// A line the keyboard file's writer makes: the locale, or one key's mapping on one line.
bool is_mapping_line(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos)
        return false;
    const bool mapping = line.compare(at, 4, "key ") == 0 || line.compare(at, 4, "key\t") == 0 ||
                         line.compare(at, 20, "set keyboard-locale ") == 0;
    if (!mapping)
        return false;
    // A command that goes on over several lines is the user's own.
    int depth = 0;
    for (std::size_t i = at; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        else if (line[i] == '{')
            ++depth;
        else if (line[i] == '}')
            --depth;
    }
    return depth == 0;
}

}  // namespace

std::string format_key_code_text(int code) {
    if (code >= TK_SWALLOW) {
        // Whole values carry no modifier bits; only those with a name of their own are written.
        const char* name = host_key_name(code);
        return name ? name : "";
    }
    std::string out;
    append_modifiers(out, code);
    const int base = code & TK_BASE_MASK;
    if (const char* name = host_key_name(base)) {
        out += name;
    } else if (base > ' ' && base < 0x7F) {
        if (std::strchr(kScriptSpecials, base))
            out += '\\';
        out += static_cast<char>(base);
    } else if (base & 0x100) {
        return "";
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\"\\x%02X\"", base);
        out += hex;
    }
    return out;
}

int format_key_command_text(int state, int key, int code, char* buffer, int size) {
    if (!buffer || size <= 0)
        return -1;
    std::string line;
    if (key != 0) {
        const bool script = code == TK_SCRIPT_COMMAND || code == TK_SCRIPT_FILE;
        const std::string text = script ? buffer : "";
        const char* name = pc_key_name(key);
        line = "key ";
        append_modifiers(line, (state & 7) << KEY_INDEX_STATE_SHIFT);
        if (needs_backslash(key))
            line += '\\';
        line += name ? name : "";
        if (script) {
            line += code == TK_SCRIPT_FILE ? " run " : " do ";
            line += fits_in_braces(text) ? "{" + text + "}" : quoted(text);
        } else {
            line += " send " + format_key_code_text(code);
        }
    } else {
        line = format_key_code_text(code);
    }
    if (line.size() + 1 > static_cast<size_t>(size)) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

bool kbd_save_keyboard_file(KeyboardMap* kbd, const char* path) {
    if (!kbd || !path || !*path)
        return false;
    std::vector<std::string> lines;
    std::string locale = "set keyboard-locale \"";
    for (const char* p = kbd->locale_name; *p; ++p) {
        if (std::strchr("\"$[]\\", *p))
            locale += '\\';
        locale += *p;
    }
    lines.push_back(locale + "\"");
    for (int state = 0; state < SHIFT_STATE_COUNT; ++state) {
        for (int key = 0; key < KEY_TABLE_ROWS; ++key) {
            const int row = key_table_row(key, state);
            if (kbd->current_table[row] == kbd->default_table[row] &&
                text_or_empty(kbd->current_strings[row]) ==
                    text_or_empty(kbd->default_strings[row]))
                continue;
            const std::string line = key_line(kbd, state, key);
            if (!line.empty())
                lines.push_back(line);
        }
    }
    // The user's comments and other commands in the file stay; the mapping lines are ours.
    std::string original;
    std::string problem;
    bool ok = read_file_as_is(path, &original, &problem);
    if (!ok)
        note_file_write_failure(path, "it " + problem);
    ok = ok && replace_file_text(path, merge_script_lines(original, lines, &is_mapping_line),
                                 false);
    if (!ok)
        show_setup_save_error(path);
    return ok;
}

bool kbd_save_keyboard_file_in(KeyboardMap* kbd, const char* setup_path, const char* extension) {
    char path[4096];
    if (!kbd || !setup_path || !*setup_path || !replace_extension(setup_path, path, extension))
        return false;
    const bool ok = kbd_save_keyboard_file(kbd, path);
    if (!ok)
        set_setup_modified(true);
    return ok;
}

void kbd_set_scan_code_file(const char* path) { scan_code_file = path ? path : ""; }

void kbd_run_keyboard_file() {
    if (scan_code_file.empty() || !file_exists(scan_code_file.c_str()))
        return;
    const std::string name = run_line_word(scan_code_file.c_str());
    if (!name.empty())
        hook::script_run_file(name.c_str(), SCRIPT_FILE_RUN_MODE, nullptr, nullptr);
}
