/* A fixed scene drawn through curses on the terminal named by TERM: addressing, clears and
 * erases, inserted and deleted lines and characters, a scrolled region, standout, underline and
 * line drawing. When it is drawn, curses' own picture of the screen goes to the file named by
 * the first argument, in the form of the replay tool's dump: "cursor ROW COL", the rows (trailing
 * blanks dropped, line drawing as box-drawing characters), then "attributes" and a row of
 * attribute letters per screen row. The program leaves without endwin, so the screen stays as
 * curses drew it. */
#include <curses.h>
#include <term.h>
#include <stdio.h>
#include <string.h>

/* Line-drawing characters as UTF-8, found by their curses names. */
static const char* line_drawing(chtype ch) {
    /* A terminal without an alternate character set gets curses' ASCII stand-ins and shows them
     * as they are. */
    static int has_acs = -1;
    if (has_acs < 0) {
        const char* acsc = tigetstr("acsc");
        has_acs = acsc != NULL && acsc != (char*)-1 && *acsc != 0;
    }
    const chtype key = ch & (A_CHARTEXT | A_ALTCHARSET);
    if (!has_acs) {
        if (key == (ACS_HLINE & (A_CHARTEXT | A_ALTCHARSET))) return "-";
        if (key == (ACS_VLINE & (A_CHARTEXT | A_ALTCHARSET))) return "|";
    }
    if (!has_acs) return "+";
    if (key == (ACS_ULCORNER & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x8c";
    if (key == (ACS_URCORNER & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x90";
    if (key == (ACS_LLCORNER & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x94";
    if (key == (ACS_LRCORNER & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x98";
    if (key == (ACS_HLINE & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x80";
    if (key == (ACS_VLINE & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x82";
    if (key == (ACS_LTEE & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\x9c";
    if (key == (ACS_RTEE & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\xa4";
    if (key == (ACS_TTEE & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\xac";
    if (key == (ACS_BTEE & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\xb4";
    if (key == (ACS_PLUS & (A_CHARTEXT | A_ALTCHARSET))) return "\xe2\x94\xbc";
    return NULL;
}

/* The attributes curses sends to this terminal: those it has, less those curses leaves off on a
 * terminal whose attribute changes take a cell (xmc), as curses' own set-up does. The picture is
 * of what curses drew, not of what it was asked for. */
static chtype drawn_attributes(void) {
    static chtype drawn = (chtype)-1;
    if (drawn == (chtype)-1) {
        drawn = termattrs();
        if (tigetnum("xmc") > 0)
            drawn &= ~(A_ALTCHARSET | A_BLINK | A_REVERSE | A_STANDOUT | A_UNDERLINE);
    }
    return drawn;
}

/* The dump's attribute letter: the first of reverse (standout), bold, underline, blink and
 * invisible that the cell has and curses drew, in capitals when it has more than one. */
static char attribute_letter(chtype ch) {
    ch &= drawn_attributes() | A_CHARTEXT;
    static const struct {
        chtype bits;
        char letter;
    } letters[] = {{A_REVERSE | A_STANDOUT, 'r'}, {A_BOLD, 'b'},   {A_UNDERLINE, 'u'},
                   {A_BLINK, 'k'},                {A_INVIS, 'i'}};
    char first = '.';
    int count = 0;
    for (size_t i = 0; i < sizeof letters / sizeof letters[0]; ++i) {
        if (ch & letters[i].bits) {
            if (count++ == 0)
                first = letters[i].letter;
        }
    }
    return count > 1 ? (char)(first - 'a' + 'A') : first;
}

static void write_picture(FILE* out) {
    int cy, cx;
    getyx(stdscr, cy, cx);
    fprintf(out, "cursor %d %d\n", cy + 1, cx + 1);
    for (int y = 0; y < LINES; ++y) {
        char row[COLS * 3 + 1];
        size_t n = 0, kept = 0;
        for (int x = 0; x < COLS; ++x) {
            const chtype ch = mvwinch(stdscr, y, x);
            const char* box = (ch & A_ALTCHARSET) ? line_drawing(ch) : NULL;
            if (box) {
                memcpy(row + n, box, strlen(box));
                n += strlen(box);
            } else {
                row[n++] = (char)(ch & A_CHARTEXT);
            }
            if (row[n - 1] != ' ')
                kept = n;
        }
        fprintf(out, "%.*s\n", (int)kept, row);
    }
    fprintf(out, "attributes\n");
    for (int y = 0; y < LINES; ++y) {
        char row[COLS + 1];
        int kept = 0;
        for (int x = 0; x < COLS; ++x) {
            row[x] = attribute_letter(mvwinch(stdscr, y, x));
            if (row[x] != '.')
                kept = x + 1;
        }
        fprintf(out, "%.*s\n", kept, row);
    }
    wmove(stdscr, cy, cx);
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out)
        return 1;
    initscr();
    noecho();
    idlok(stdscr, TRUE);
    idcok(stdscr, TRUE);

    /* Addressing: text all over the screen. */
    mvaddstr(0, 0, "Melvoro curses scene");
    for (int y = 2; y < LINES - 2; ++y)
        mvprintw(y, (y * 7) % 40, "row %02d: the quick brown fox jumps", y);
    refresh();

    /* Clears and erases. */
    move(3, 12);
    clrtoeol();
    move(LINES - 4, 0);
    clrtobot();
    refresh();

    /* Inserted and deleted lines and characters. */
    move(5, 0);
    insertln();
    mvaddstr(5, 3, "an inserted line");
    move(9, 0);
    deleteln();
    mvinsstr(7, 10, "INS");
    mvdelch(8, 12);
    mvdelch(8, 12);
    refresh();

    /* A scrolled region. */
    setscrreg(10, 15);
    scrollok(stdscr, TRUE);
    scrl(2);
    scrollok(stdscr, FALSE);
    setscrreg(0, LINES - 1);
    refresh();

    /* Standout, underline and line drawing. Where an attribute change takes a cell (xmc) curses
     * draws no attribute, the line-drawing set included, yet after such text it still sends the
     * end of the attribute, whose cell the terminal shows and curses' picture leaves out: there
     * the text is written plain and the box with its ASCII stand-ins. */
    const int cookies = tigetnum("xmc") > 0;
    const chtype ulcorner = cookies ? '+' : ACS_ULCORNER, urcorner = cookies ? '+' : ACS_URCORNER;
    const chtype llcorner = cookies ? '+' : ACS_LLCORNER, lrcorner = cookies ? '+' : ACS_LRCORNER;
    const chtype hline = cookies ? '-' : ACS_HLINE;
    if (!cookies)
        attron(A_STANDOUT);
    mvaddstr(LINES - 3, 0, "standout");
    if (!cookies) {
        attroff(A_STANDOUT);
        attron(A_UNDERLINE);
    }
    mvaddstr(LINES - 3, 10, "underline");
    if (!cookies)
        attroff(A_UNDERLINE);
    mvaddch(LINES - 3, 22, ulcorner);
    mvhline(LINES - 3, 23, hline, 4);
    mvaddch(LINES - 3, 27, urcorner);
    mvaddch(LINES - 2, 22, llcorner);
    mvhline(LINES - 2, 23, hline, 4);
    mvaddch(LINES - 2, 27, lrcorner);
    move(LINES - 2, 40);
    refresh();

    write_picture(out);
    fclose(out);
    return 0;
}
