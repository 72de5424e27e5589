#include "display/keyboard_files.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/script_file_merge.h"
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

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The words of a command text with the place each starts, split as the binding lookup needs
// them: "{", "}", "[", "]", ";" and line ends stand alone, so that a word after one of them
// starts a command.
struct TextWord {
    std::string text;
    bool command_start;
};

std::vector<TextWord> text_words(const std::string& text) {
    std::vector<TextWord> words;
    bool command_start = true;
    std::string word;
    auto finish = [&] {
        if (!word.empty()) {
            words.push_back({word, command_start});
            command_start = false;
        }
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == '\n') {
                finish();
                ++i;
                continue;
            }
            word += text[++i];
        } else if (blank(c)) {
            finish();
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ';' || c == '\n') {
            finish();
            command_start = c != '}' && c != ']';
        } else if (c == '"' && word.empty()) {
            continue;
        } else if (c == '"') {
            finish();
        } else {
            word += c;
        }
    }
    finish();
    return words;
}

// The key a "key" command names ("shift+ctrl+f6"): its table row, or -1 when the name is none
// this file's lines can hold (a variable, an unknown name).
int named_key_row(const std::string& name) {
    int state = 0;
    std::size_t at = 0;
    for (std::size_t plus; (plus = name.find('+', at)) != std::string::npos;
         at = plus + 1) {
        const std::string word = name.substr(at, plus - at);
        if (strcasecmp(word.c_str(), "shift") == 0)
            state |= 1;
        else if (strcasecmp(word.c_str(), "ctrl") == 0)
            state |= 2;
        else if (strcasecmp(word.c_str(), "alt") == 0 || strcasecmp(word.c_str(), "altgr") == 0)
            state |= 4;
        else
            return -1;
    }
    const int key = pc_key_number(name.substr(at).c_str());
    return key > 0 && key < KEY_TABLE_ROWS ? key_table_row(key, state) : -1;
}

// What a command of the user's own sets that a save writes too: the keys its "key" commands
// name, wherever they stand in it, and whether it sets the keyboard locale.
struct UserBindings {
    std::vector<int> rows;
    bool locale = false;
};

UserBindings user_bindings(const ScriptFileCommand& command) {
    UserBindings found;
    if (!command.complete)
        return found;  // never runs: the script stops at it
    const std::vector<TextWord> words = text_words(command.read);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (!words[i].command_start || words[i + 1].command_start)
            continue;
        if (words[i].text == "key") {
            const int row = named_key_row(words[i + 1].text);
            if (row >= 0)
                found.rows.push_back(row);
        } else if (words[i].text == "set" && words[i + 1].text == "keyboard-locale") {
            found.locale = true;
        }
    }
    return found;
}

std::string key_spec(int state, int key) {
    std::string text;
    append_modifiers(text, (state & 7) << KEY_INDEX_STATE_SHIFT);
    if (needs_backslash(key))
        text += '\\';
    const char* name = pc_key_name(key);
    return text + (name ? name : "");
}

constexpr const char* kLocaleSlot = "locale";

std::string key_slot(int row) { return "key " + std::to_string(row); }

bool at_default(const KeyboardMap* kbd, int row) {
    return kbd->current_table[row] == kbd->default_table[row] &&
           text_or_empty(kbd->current_strings[row]) == text_or_empty(kbd->default_strings[row]);
}

std::vector<std::string> line_words(const std::string& line) {
    ScriptFileCommand command;
    command.text = command.read = line;
    return script_command_words(command).words;
}

// What a command of the file defines on its own (a key or the locale, perhaps with a comment
// after it), and whether it sets what the table holds now: compared as the script reader
// takes its words, so that a block over several lines compares by what it runs.
DefinitionInFile keyboard_definition(const KeyboardMap* kbd, const ScriptFileCommand& command) {
    DefinitionInFile found;
    const ScriptCommandWords words = script_command_words(command);
    if (!words.plain)
        return found;
    const std::vector<std::string>& w = words.words;
    if (w.size() == 3 && w[0] == "set" && w[1] == "keyboard-locale") {
        found.slot = kLocaleSlot;
        found.current = kbd_clean_locale_name(w[2].c_str()) == kbd->locale_name;
        return found;
    }
    const int row = w.size() >= 3 && w.size() <= 4 && w[0] == "key" ? named_key_row(w[1]) : -1;
    if (row < 0)
        return found;
    found.slot = key_slot(row);
    if (w.size() == 3) {
        found.current = w[2] == "default" && at_default(kbd, row);
        return found;
    }
    const std::vector<std::string> ours =
        line_words(key_line(kbd, row / KEY_TABLE_ROWS, row % KEY_TABLE_ROWS));
    // The key's name is compared by the key it names.
    found.current = ours.size() == 4 && ours[2] == w[2] && ours[3] == w[3];
    return found;
}

// The locale and the keys are the program's to write, each once; every other line of the file
// (comments, the user's own commands) stays where it is. A key or the locale that the user's
// own command (a block, several commands on a line) also sets is written after that command, so
// that what the table holds now is in force at the next start; that goes for a key back at its
// default too.
ScriptFileRewrite keyboard_file_rewrite(const KeyboardMap* kbd,
                                        const std::vector<ScriptFileCommand>& commands) {
    DefinitionMerge merge;
    std::map<std::string, bool> current;  // slot -> the file's last definition of it is current
    for (int i = 0; i < static_cast<int>(commands.size()); ++i) {
        const ScriptFileCommand& command = commands[static_cast<std::size_t>(i)];
        merge.file.push_back(keyboard_definition(kbd, command));
        if (!merge.file.back().slot.empty()) {
            current[merge.file.back().slot] = merge.file.back().current;
            continue;
        }
        const UserBindings bindings = user_bindings(command);
        for (int row : bindings.rows)
            merge.set_by_users[key_slot(row)] = i;
        if (bindings.locale)
            merge.set_by_users[kLocaleSlot] = i;
    }
    const auto wanted = [&](const std::string& slot) {
        return merge.set_by_users.count(slot) != 0 || current.count(slot) != 0;
    };

    std::string locale = "set keyboard-locale \"";
    for (const char* p = kbd->locale_name; *p; ++p) {
        if (std::strchr("\"$[]\\", *p))
            locale += '\\';
        locale += *p;
    }
    locale += "\"";
    // A file the program starts names the locale; one of the user's without it gets it only
    // when the locale is another than the default.
    merge.whole.push_back(locale);
    if (std::strcmp(kbd->locale_name, KBD_DEFAULT_LOCALE) != 0 || wanted(kLocaleSlot))
        merge.program.push_back({kLocaleSlot, locale});
    for (int state = 0; state < SHIFT_STATE_COUNT; ++state) {
        for (int key = 0; key < KEY_TABLE_ROWS; ++key) {
            const int row = key_table_row(key, state);
            const std::string slot = key_slot(row);
            const bool changed = !at_default(kbd, row);
            // A key at its default keeps a definition of the file that says so, or one that a
            // command of the user's would otherwise overrule.
            const auto file = current.find(slot);
            const bool kept = (file != current.end() && file->second) ||
                              merge.set_by_users.count(slot) != 0;
            if (!changed && !kept)
                continue;
            std::string line;
            if (changed)
                line = key_line(kbd, state, key);
            else if (pc_key_name(key))
                line = "key " + key_spec(state, key) + " default";
            if (!line.empty())
                merge.program.push_back({slot, line});
        }
    }
    for (const ProgramDefinition& d : merge.program)
        if (d.slot != kLocaleSlot)
            merge.whole.push_back(d.line);
    return merge_definitions(merge, commands);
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
        line = "key " + key_spec(state, key);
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
    const bool ok = save_script_file(path, [kbd](const std::vector<ScriptFileCommand>& commands) {
        return keyboard_file_rewrite(kbd, commands);
    });
    if (!ok)
        show_setup_save_error(path);
    return ok;
}

bool kbd_save_keyboard_file_in(KeyboardMap* kbd, const char* setup_path, const char* extension) {
    const std::string path = setup_companion_path(setup_path, extension, CompanionUse::Write);
    if (!kbd || path.empty())
        return false;
    const bool ok = kbd_save_keyboard_file(kbd, path.c_str());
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
