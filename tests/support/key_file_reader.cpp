#include "support/key_file_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "display/dispatcher.h"
#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "settings/portability.h"

namespace {

int hex_digit(char c) {
    return hex_digit_value(static_cast<unsigned char>(c));
}

// One backslash escape at line[i] (the backslash); appends its character and moves i past it.
void escape(const std::string& line, size_t& i, std::string& out) {
    ++i;
    if (i >= line.size())
        return;
    const char c = line[i++];
    switch (c) {
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && i < line.size() && hex_digit(line[i]) >= 0) {
                value = value * 16 + hex_digit(line[i++]);
                ++digits;
            }
            out += static_cast<char>(value);
            return;
        }
        default: out += c; return;
    }
}

// "shift+", "ctrl+", "alt+" and "altgr+" prefixes: their bits, the rest in *name; false when a
// prefix is not one of them.
bool parse_modifiers(std::string* name, int* bits) {
    *bits = 0;
    for (size_t plus; name->size() > 1 && (plus = name->find('+')) != std::string::npos &&
                      plus + 1 < name->size();) {
        const std::string prefix = name->substr(0, plus);
        if (prefix == "shift")
            *bits |= 0x200;
        else if (prefix == "ctrl")
            *bits |= 0x400;
        else if (prefix == "alt" || prefix == "altgr")
            *bits |= 0x800;
        else
            return false;
        *name = name->substr(plus + 1);
    }
    return true;
}

// The "send" key: a host-key name with prefixes, or a single character.
int host_key(std::string name) {
    int bits = 0;
    if (name.size() > 1 && !parse_modifiers(&name, &bits))
        return -1;
    const int code = host_key_code(name.c_str());
    if (code >= 0)
        return code | bits;
    if (name.size() == 1)
        return static_cast<unsigned char>(name[0]) | bits;
    return -1;
}

bool run_key(const std::vector<std::string>& w) {
    std::string name = w[1];
    int bits = 0;
    if (!parse_modifiers(&name, &bits))
        return false;
    const int key = pc_key_number(name.c_str());
    if (key <= 0)
        return false;
    const intptr_t index = key | bits;
    if (w.size() == 3 && w[2] == "default") {
        sys_send_message(nullptr, SM_RESET_KEY, index, 0);
        return true;
    }
    if (w.size() == 3 && w[2] == "null") {
        sys_send_message(nullptr, SM_MAP_KEY_440, index, 0);
        return true;
    }
    if (w.size() != 4)
        return false;
    if (w[2] == "run") {
        sys_send_message(nullptr, SM_MAP_KEY_SCRIPT_FILE, index,
                         reinterpret_cast<intptr_t>(w[3].c_str()));
        return true;
    }
    if (w[2] == "do") {
        sys_send_message(nullptr, SM_MAP_KEY_SCRIPT_COMMAND, index,
                         reinterpret_cast<intptr_t>(w[3].c_str()));
        return true;
    }
    if (w[2] != "send")
        return false;
    const int code = host_key(w[3]);
    if (code < 0)
        return false;
    sys_send_message(nullptr, SM_MAP_KEY, index, code);
    return true;
}

}  // namespace

std::vector<std::string> script_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            return words;
        std::string word;
        if (line[i] == '{') {
            int depth = 1;
            for (++i; i < line.size(); ++i) {
                if (line[i] == '{')
                    ++depth;
                else if (line[i] == '}' && --depth == 0)
                    break;
                word += line[i];
            }
            ++i;
        } else if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"';) {
                if (line[i] == '\\')
                    escape(line, i, word);
                else
                    word += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                if (line[i] == '\\')
                    escape(line, i, word);
                else
                    word += line[i++];
            }
        }
        words.push_back(word);
    }
}

std::vector<std::string> run_keyboard_file_lines(const std::string& text) {
    std::vector<std::string> failed;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = script_words(line);
        if (w.empty())
            continue;
        bool ok = false;
        if (w.size() == 3 && w[0] == "set" && w[1] == "keyboard-locale") {
            kbd_set_locale(get_keyboard(), w[2].c_str());
            ok = true;
        } else if (w[0] == "key" && w.size() >= 3) {
            ok = run_key(w);
        }
        if (!ok)
            failed.push_back(line);
    }
    return failed;
}
