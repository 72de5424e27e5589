/*
 * Turns a hidden 5250 marker screen into a local command and answers the host.
 * ibm_pc_command_check tests the screen, collects the command line from its cells and passes it to
 * ibm_start_pc_command, which applies the session's policy. run_pc_command then chooses between a
 * script file, a script command and a child process, whose words come from split_pc_command. The
 * command's result is not sent to the host; ENTER follows in either case, after the program has
 * ended when the line asks for a wait.
 */
#include "ibm/pc_command.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "settings/message_box.h"
#include "display/window_services.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_screen.h"
#include "settings/child_process.h"
#include "settings/settings_hooks.h"

namespace {

// Extra-A bits of an attribute cell whose field was created modified.
constexpr int marker_ext_a = 0x44;
// Attribute bits of a non-display 5250 field.
constexpr int marker_non_display = 0x1C;
constexpr const char* marker_text = "PCO c";
constexpr int marker_text_col = 5;
constexpr int marker_flag_col = 11;
constexpr int marker_flag_ebcdic = 0xA1;
constexpr int command_col = 13;
// EBCDIC 'a' as the first character of the command line: do not wait.
constexpr int no_wait_ebcdic = 0x81;
constexpr int script_file_mode = 3;

// Only the low 12 bits are compared, so anything above them in a cell cannot spoil a match;
// converted codes are masked the same way.
int code_at(int row, int col) { return get_char(cell_offset(row, col)) & 0xFFF; }

bool is_marker_screen() {
    if (get_term_mode(TM_EMULATION_CLASS) != CLASS_IBM_5250 || get_screen_cols() < command_col)
        return false;
    const int cell = cell_offset(1, 2);
    // Every bit of both masks must be set in the cell at row 1, column 2; a partial match is an
    // ordinary screen.
    if ((get_ext_a(cell) & marker_ext_a) != marker_ext_a ||
        (get_attr(cell) & marker_non_display) != marker_non_display)
        return false;
    for (int i = 0; marker_text[i]; ++i)
        if (code_at(1, marker_text_col + i) != marker_text[i])
            return false;
    return true;
}

bool stop_waiting() { return sys_get_quit_requested(); }

}  // namespace

// The words point into line, so the buffer must outlive them. Text beyond max words is dropped.
// For example, {a b}c "d" gives three words: a b, c and d; an empty pair of quotes gives an empty
// word.
int split_pc_command(char* line, char** words, int max) {
    int n = 0;
    char* p = line;
    while (*p && n < max) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            break;
        char close = 0;
        if (*p == '{')
            close = '}';
        else if (*p == '"')
            close = '"';
        if (close) {
            words[n++] = ++p;
            while (*p && *p != close)
                ++p;
        } else {
            words[n++] = p;
            while (*p && !std::isspace(static_cast<unsigned char>(*p)))
                ++p;
        }
        // Overwrites the separator or closing mark, but never steps past the string's end, which
        // is where an unclosed quote or brace stops.
        if (*p)
            *p++ = '\0';
    }
    return n;
}

int run_pc_command(const char* text, int wait) {
    if (!text)
        return PC_COMMAND_NOT_RUN;
    std::string line(text);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    if (line.empty())
        return PC_COMMAND_NOT_RUN;
    // Only trailing space was removed, so "#" or "$" counts only as the very first character. Both
    // script forms ignore wait and answer 0.
    if (line[0] == '#') {
        hook::script_run_file(line.c_str() + 1, script_file_mode, nullptr, nullptr);
        return 0;
    }
    if (line[0] == '$') {
        hook::script_run_command(line.c_str() + 1, nullptr, nullptr);
        return 0;
    }
    // One slot more than the split may fill, for the null that ends the list.
    char* words[CHILD_ARGS_MAX + 1];
    const int n = split_pc_command(line.data(), words, CHILD_ARGS_MAX);
    if (n == 0)
        return PC_COMMAND_NOT_RUN;
    words[n] = nullptr;
    int error = 0;
    const pid_t pid = child_start(words, &error);
    if (pid < 0)
        return CHILD_START_FAILED_STATUS;
    if (!wait) {
        child_reap_later(pid);
        return 0;
    }
    int status = 0;
    if (!child_wait(pid, &stop_waiting, &status))
        return PC_COMMAND_NOT_RUN;
    // A program ended by a signal answers 128 plus its number, so signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ibm_start_pc_command(const char* text, bool wait, const void* /*owner*/) {
    // Any policy value other than run or ask refuses without a box.
    switch (get_term_mode(TM_PC_COMMAND_POLICY)) {
        case PC_COMMAND_RUN: break;
        case PC_COMMAND_ASK:
            if (main_message_box(text, PC_COMMAND_CAPTION, MB_YES_NO | MB_ICON_INFORMATION) !=
                IDYES)
                return PC_COMMAND_NOT_RUN;
            break;
        default: return PC_COMMAND_NOT_RUN;
    }
    return run_pc_command(text, wait ? 1 : 0);
}

bool ibm_pc_command_check() {
    if (!is_marker_screen())
        return false;
    const Convert* cv = convert_object();
    // Without a conversion object the flag cannot match: no command runs, yet ENTER is still sent.
    const bool marker = cv && code_at(1, marker_flag_col) ==
                                  (ebcdic_to_internal(cv, marker_flag_ebcdic) & 0xFFF);
    if (marker) {
        set_term_mode(TM_IBM_SYSTEM_WAIT);
        // The command line runs on in typing order past the end of row 1.
        const int first = cell_offset(1, command_col);
        // Cells from column 13 of row 1 to the screen's end: 24 by 80 gives 1920 - 12 = 1908, so
        // there PC_COMMAND_LINE_MAX sets the limit.
        const int cells = get_screen_rows() * get_screen_cols() - (command_col - 1);
        std::string line;
        for (int i = 0; i < PC_COMMAND_LINE_MAX && i < cells; ++i) {
            const int code = get_char(first + i) & 0xFFF;
            // Control codes and unconvertible cells become blanks, which keeps a zero from ending
            // the text early.
            const int byte = code < 0x20 ? ' ' : cv ? internal_to_pc_byte(cv, code) : code;
            line.push_back(static_cast<char>(byte > 0 ? byte : ' '));
        }
        const bool no_wait =
            !line.empty() && code_at(1, command_col) == (ebcdic_to_internal(cv, no_wait_ebcdic) & 0xFFF);
        if (no_wait)
            line.erase(0, 1);
        // On an all-blank line the search finds nothing and min turns that into the full length,
        // leaving an empty line.
        line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
        line.erase(line.find_last_not_of(' ') + 1);
        ibm_start_pc_command(line.c_str(), !no_wait, nullptr);
    }
    ibm_5250_read_fields(0xF1);
    return true;
}
