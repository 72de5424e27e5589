/*
 * Supplies the choices a terminal setup offers: which terminal ids an emulation type has, which
 * setup key stores the chosen one, which connection types go with it, and lists of named options.
 * The id and connection tables are constant and picked by emulation type number. The option lists
 * are built at run time from constant source rows, which are filtered by edition, translated and
 * copied into process-wide buffers. The fixed set must be filled by build_setup_option_lists
 * before setup_option_list has anything to show, while the print option builders fill and return
 * their list in one call. Returned lists point into those shared buffers, so a later build or
 * reset changes what an earlier caller still holds.
 */
#include "engine/terminal_ids.h"

#include <QCoreApplication>
#include <QString>

#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"
#include "unicode/unicode.h"

namespace {

// Setup keys of the terminal ids.
constexpr int setup_key_terminal_id = 2;
constexpr int setup_key_3270_terminal_id = 3;
constexpr int setup_key_5250_terminal_id = 4;
constexpr int setup_key_hp_terminal_id = 5;
constexpr int setup_key_dg_terminal_id = 47;
constexpr int setup_key_ibm3151_terminal_id = 218;

// In these tables the number is the id value kept in setup, and the entry with a null name ends
// the table. A table with a single entry uses id 0, which is what terminal_id_of_class returns for
// types without a setup key.
const ParamTable<char> ids_vt52[] = {{"VT52", 0}, {nullptr, 0}};
const ParamTable<char> ids_vt100[] = {{"VT100", 0}, {"VT101", 1}, {"VT102", 2}, {nullptr, 0}};
// Ids go on from 3 because types 1 to 9 share one setup key with ids_vt100, which holds 0 to 2.
// One stored number thus names one terminal across both tables: 2 is VT102 and 4 is VT320.
// Renumbering either table would change the meaning of stored setups.
const ParamTable<char> ids_vt220[] = {{"VT220", 3}, {"VT320", 4}, {"VT420", 5}, {"VT510", 6},
                                      {"VT520", 7}, {"VT525", 8}, {"MV525", 9}, {nullptr, 0}};
const ParamTable<char> ids_dg[] = {{"D210", 0}, {"D211", 1}, {"D212", 2}, {"D410", 3},
                                   {"D411", 4}, {"D412", 5}, {nullptr, 0}};
const ParamTable<char> ids_ansi[] = {{"ANSI", 0}, {nullptr, 0}};
const ParamTable<char> ids_at386[] = {{"AT386", 0}, {nullptr, 0}};
const ParamTable<char> ids_aixterm[] = {{"AIXTERM", 0}, {nullptr, 0}};
const ParamTable<char> ids_wyse50[] = {{"WYSE50", 0}, {nullptr, 0}};
const ParamTable<char> ids_wyse60[] = {{"WYSE60", 0}, {nullptr, 0}};
const ParamTable<char> ids_wyse370[] = {{"WYSE370", 0}, {nullptr, 0}};
const ParamTable<char> ids_3270[] = {
    {"3278-2 (24x80)", 0},    {"3278-3 (32x80)", 1},    {"3278-4 (43x80)", 2},
    {"3278-5 (27x132)", 3},   {"3278-2-E (24x80)", 4},  {"3278-3-E (32x80)", 5},
    {"3278-4-E (43x80)", 6},  {"3278-5-E (27x132)", 7}, {"3279-2-E (24x80)", 8},
    {"3279-3-E (32x80)", 9},  {"3279-4-E (43x80)", 10}, {"3279-5-E (27x132)", 11},
    {nullptr, 0}};
const ParamTable<char> ids_3287[] = {{"3287-1", 0}, {nullptr, 0}};
const ParamTable<char> ids_5250[] = {
    {"3477-FC (27x132)", 0},     {"3179-2 (24x80)", 1},       {"3180-2 (27x132) mono", 2},
    {"3196-a1 (24x80) mono", 3}, {"3477-fg (27x132) mono", 4}, {"3486-ba (24x80) mono", 5},
    {"3487-ha (24x80) mono", 6}, {"3487-hc (24x80)", 7},      {"5251-11 (24x80) mono", 8},
    {"5291-1 (24x80) mono", 9},  {"5292-2 (24x80)", 10},      {nullptr, 0}};
const ParamTable<char> ids_3812[] = {{"3812-1", 0}, {nullptr, 0}};
const ParamTable<char> ids_tvi910[] = {{"TVI910", 0}, {nullptr, 0}};
const ParamTable<char> ids_tvi920[] = {{"TVI920", 0}, {nullptr, 0}};
const ParamTable<char> ids_tvi925[] = {{"TVI925", 0}, {nullptr, 0}};
const ParamTable<char> ids_tvi950[] = {{"TVI950", 0}, {nullptr, 0}};
const ParamTable<char> ids_tvi955[] = {{"TVI955", 0}, {nullptr, 0}};
const ParamTable<char> ids_siemens[] = {{"97801", 0}, {nullptr, 0}};
const ParamTable<char> ids_tandem[] = {{"TANDEM 6530", 0}, {nullptr, 0}};
const ParamTable<char> ids_hp[] = {{"HP 700/92", 0}, {"HP 700/96", 1}, {nullptr, 0}};
const ParamTable<char> ids_linux[] = {{"LINUX", 0}, {nullptr, 0}};
const ParamTable<char> ids_ibm3151[] = {{"Model 11", 0}, {"Model 31", 1}, {nullptr, 0}};
const ParamTable<char> ids_adds[] = {{"ADDS VP A2", 0}, {nullptr, 0}};
const ParamTable<char> ids_hz1500[] = {{"HZ 1500", 0}, {nullptr, 0}};
const ParamTable<char> ids_xterm[] = {{"XTERM", 0}, {nullptr, 0}};

// Terminal ids by Emulation-Type code 0..35.
const ParamTable<char>* const ids_by_type[] = {
    ids_vt52,    ids_vt100,   ids_vt220,   ids_vt220,   ids_vt220,   ids_vt220,
    ids_vt220,   ids_vt220,   ids_vt220,   ids_vt220,   ids_dg,      ids_ansi,
    ids_at386,   ids_aixterm, ids_wyse50,  ids_wyse50,  ids_wyse60,  ids_wyse370,
    ids_3270,    ids_3287,    ids_5250,    ids_3812,    ids_tvi910,  ids_tvi920,
    ids_tvi925,  ids_tvi950,  ids_tvi955,  ids_ansi,    ids_siemens, ids_tandem,
    ids_hp,      ids_linux,   ids_ibm3151, ids_adds,    ids_hz1500,  ids_xterm,
};
// Derived from the array, so the range check in terminal_id_table_of_class follows the table when
// a type is added. terminal_id_setup_key has its own literal limit of 35, which has to be changed
// along with it.
constexpr int type_count = sizeof ids_by_type / sizeof ids_by_type[0];

const ParamTable<char> comm_3270[] = {{"TN3270", 12}, {nullptr, 0}};
const ParamTable<char> comm_5250[] = {{"TN5250", 18}, {nullptr, 0}};
// TELNET and COM keep the codes 1 and 2 that they have in comm_other, so a stored choice of either
// still fits after a change between this type and the others.
const ParamTable<char> comm_hp[] = {{"NSVT", 3}, {"TELNET", 1}, {"COM", 2}, {nullptr, 0}};
const ParamTable<char> comm_other[] = {{"TELNET", 1}, {"COM", 2}, {nullptr, 0}};

// Which edition offers an entry.
enum Edition { both, standard_only, hebrew_only };

// One source row of an option list. A null text ends the list. With translated set, text is the
// lookup key for the translation and is replaced when the list is built; otherwise it is copied as
// it stands.
struct OptionSource {
    const char* text;
    int code;
    bool translated;
    Edition edition;
};

// Row order is display order, and code is what identifies an entry. HP Roman 8 appears twice with
// the same code so that it can hold a different place in each edition; the edition filter lets
// through just one of the two. With edition code 0 the list has four entries: DEC Multinational,
// HP Roman 8, Code Page 862 and Windows 1255.
const OptionSource charsets[] = {
    {"DEC Multinational", 19, true, both},
    {"ISO Latin-1", 22, true, standard_only},
    {"ISO Latin-2", 23, true, standard_only},
    {"ISO Latin-4", 24, true, standard_only},
    {"ISO Latin-5", 27, true, standard_only},
    {"ISO Latin-6", 28, true, standard_only},
    {"ISO Latin-7", 29, true, standard_only},
    {"ISO Latin-9", 30, true, standard_only},
    {"DEC Cyrillic", 21, true, standard_only},
    {"ISO Cyrillic", 25, true, standard_only},
    {"DEC Greek", 20, true, standard_only},
    {"ISO Greek", 26, true, standard_only},
    {"HP Roman 8", 31, true, standard_only},
    {"DGI", 32, false, standard_only},
    {"Code Page 437", 33, true, standard_only},
    {"Code Page 620", 34, true, standard_only},
    {"Code Page 737", 35, true, standard_only},
    {"Code Page 775", 36, true, standard_only},
    {"Code Page 808", 37, true, standard_only},
    {"Code Page 848", 38, true, standard_only},
    {"Code Page 850", 39, true, standard_only},
    {"Code Page 851", 40, true, standard_only},
    {"Code Page 852", 41, true, standard_only},
    {"Code Page 855", 43, true, standard_only},
    {"Code Page 857", 44, true, standard_only},
    {"Code Page 858", 45, true, standard_only},
    {"Code Page 860", 46, true, standard_only},
    {"Code Page 863", 48, true, standard_only},
    {"Code Page 865", 49, true, standard_only},
    {"Code Page 866", 50, true, standard_only},
    {"Code Page 872", 51, true, standard_only},
    {"Windows 1250", 54, false, standard_only},
    {"Windows 1251", 55, false, standard_only},
    {"Windows 1252", 57, false, standard_only},
    {"Windows 1253", 58, false, standard_only},
    {"Windows 1254", 59, false, standard_only},
    {"Windows 1257", 61, false, standard_only},
    {"HP Roman 8", 31, true, hebrew_only},
    {"Code Page 862", 47, false, hebrew_only},
    {"Windows 1255", 60, false, hebrew_only},
    {nullptr, 0, false, both},
};

// Code 69 is "German" followed by " @", built from the translated "German".
constexpr int national_german_at = 69;

// With edition code 0 only "None" remains. Both German rows carry the same text because it is the
// translation key; fill_list tells them apart by code.
const OptionSource national_sets[] = {
    {"None", 62, true, both},
    {"British", 63, true, standard_only},
    {"Dutch", 64, true, standard_only},
    {"Finnish", 65, true, standard_only},
    {"French", 66, true, standard_only},
    {"Canadian", 67, true, standard_only},
    {"German", 68, true, standard_only},
    {"German", national_german_at, true, standard_only},
    {"Greek", 78, true, standard_only},
    {"Italian", 70, true, standard_only},
    {"Norwegian/Danish", 71, true, standard_only},
    {"Portuguese", 72, true, standard_only},
    {"Spanish", 73, true, standard_only},
    {"Swedish", 74, true, standard_only},
    {"Swiss", 75, true, standard_only},
    {"Bulgarian", 76, true, standard_only},
    {"Turkish", 77, true, standard_only},
    {"Slovenian", 82, true, standard_only},
    {nullptr, 0, false, both},
};

const OptionSource status_line[] = {
    {"None", 0, true, both},
    {"Indicator", 1, true, both},
    {"Host Writable", 2, true, both},
    {nullptr, 0, false, both},
};

// The code combines both settings: parity counts None, Even, Odd, Space, Mark from 0, and seven
// data bits add 5. So 7/Odd is 5 + 2 = 7.
const OptionSource data_bits_parity[] = {
    {"8/None", 0, true, both},  {"8/Even", 1, true, both}, {"8/Odd", 2, true, both},
    {"8/Space", 3, true, both}, {"8/Mark", 4, true, both}, {"7/None", 5, true, both},
    {"7/Even", 6, true, both},  {"7/Odd", 7, true, both},  {"7/Space", 8, true, both},
    {"7/Mark", 9, true, both},  {nullptr, 0, false, both},
};

const OptionSource history[] = {
    {"Unlimited", 0, true, both},
    {"Page", 1, true, both},
    {nullptr, 0, false, both},
};

const OptionSource eight_bit_controls[] = {
    {"Disabled", 0, true, both},
    {"Enabled", 1, true, both},
    {"0x9B Enabled", 2, true, both},
    {nullptr, 0, false, both},
};

// Codes do not follow the display order: Host comes first but has code 4. Code using this list
// must look at the entry's code and not at its position.
const OptionSource print_conversion[] = {
    {"Host", 4, true, both},         {"None", 0, true, both},
    {"IBM", 1, false, hebrew_only},  {"Digital", 2, true, hebrew_only},
    {"Graphics", 3, true, both},     {"UTF-8", 5, false, both},
    {nullptr, 0, false, both},
};

const OptionSource print_destination[] = {
    {"None", 0, true, both},   {"Print Manager", 1, true, both}, {"Device", 2, true, both},
    {"File", 3, true, both},   {"Serial", 4, false, both},       {"AUX", 8, false, both},
    {nullptr, 0, false, both},
};

const OptionSource printer_code_page_type[] = {
    {"DOS", 0, true, both},
    {"Windows", 1, true, both},
    {nullptr, 0, false, both},
};

const OptionSource host_code_page[] = {
    {"Host Code Page", 1, true, both},
    {nullptr, 0, false, both},
};

// The sizes common to both paper lists, kept in one place so that their codes and order cannot
// drift apart. There is no comma after the last row, so each use has to add its own.
#define MV_PAPER_SIZES                                                                   \
    {"Letter (8.5 x 11 inches)", 3, true, both},                                         \
        {"Legal (8.5 x 14 inches)", 4, true, both},                                      \
        {"Executive (7.25 x 10.5 inches)", 6, true, both},                               \
        {"A4 (210 x 297 mm)", 8, true, both}, {"A5 (148 x 210 mm)", 9, true, both},      \
        {"B5 (182 x 257 mm)", 11, true, both},                                           \
        {"Continuous Form (8.0 inches)", 14, true, both},                                \
        {"Continuous Form (13.2 inches)", 15, true, both}

// Default (0) and None (1) are separate choices with separate codes. The envelope list uses the
// same two codes for them.
const OptionSource paper_size[] = {
    {"Default", 0, true, both}, MV_PAPER_SIZES, {"None", 1, true, both}, {nullptr, 0, false, both},
};

const OptionSource paper_size_plain[] = {MV_PAPER_SIZES, {nullptr, 0, false, both}};

#undef MV_PAPER_SIZES

// Shares its numbering with the paper sizes: B5 is 11 in both, and the envelope-only formats use
// numbers that no paper size has.
const OptionSource envelope[] = {
    {"Default", 0, true, both},
    {"Monarch (3.875 x 7.5 inches)", 16, true, both},
    {"Number 9 (3.875 x 8.8755 inches)", 17, true, both},
    {"Number 10 (4.125 x 9.5 inches)", 18, true, both},
    {"B5 (182 x 257 mm)", 11, true, both},
    {"C5 (162 x 229 mm)", 12, true, both},
    {"DL (110 x 220 mm)", 13, true, both},
    {"None", 1, true, both},
    {nullptr, 0, false, both},
};

// The code is the number shown in the text. 037 has to be written as 37 in the code column, since
// a leading zero would make it an octal literal with the value 31. The standard edition gets 40
// entries, the longest of the lists here, so with its end entry it needs 41 of the 48 places.
const OptionSource host_ccsids[] = {
    {"037", 37, false, standard_only},     {"273", 273, false, standard_only},
    {"274", 274, false, standard_only},    {"277", 277, false, standard_only},
    {"278", 278, false, standard_only},    {"280", 280, false, standard_only},
    {"284", 284, false, standard_only},    {"285", 285, false, standard_only},
    {"297", 297, false, standard_only},    {"423", 423, false, standard_only},
    {"500", 500, false, standard_only},    {"836", 836, false, standard_only},
    {"870", 870, false, standard_only},    {"871", 871, false, standard_only},
    {"875", 875, false, standard_only},    {"880", 880, false, standard_only},
    {"924", 924, false, standard_only},    {"1025", 1025, false, standard_only},
    {"1026", 1026, false, standard_only},  {"1047", 1047, false, standard_only},
    {"1112", 1112, false, standard_only},  {"1122", 1122, false, standard_only},
    {"1123", 1123, false, standard_only},  {"1140", 1140, false, standard_only},
    {"1141", 1141, false, standard_only},  {"1142", 1142, false, standard_only},
    {"1143", 1143, false, standard_only},  {"1144", 1144, false, standard_only},
    {"1145", 1145, false, standard_only},  {"1146", 1146, false, standard_only},
    {"1147", 1147, false, standard_only},  {"1148", 1148, false, standard_only},
    {"1149", 1149, false, standard_only},  {"1153", 1153, false, standard_only},
    {"1154", 1154, false, standard_only},  {"1155", 1155, false, standard_only},
    {"1156", 1156, false, standard_only},  {"1157", 1157, false, standard_only},
    {"1158", 1158, false, standard_only},  {"1166", 1166, false, standard_only},
    {"424", 424, false, hebrew_only},      {nullptr, 0, false, both},
};

// Position links a source to its SetupOptionList value: build_setup_option_lists copies row i into
// setup_lists[i], and setup_option_list reads that same index. The order must therefore match the
// enumeration, and no position may stay empty, because fill_list reads through the pointer without
// a check.
const OptionSource* const setup_sources[setup_option_list_count] = {
    charsets,           national_sets,  status_line,
    data_bits_parity,   history,        eight_bit_controls,
    print_conversion,   print_destination, printer_code_page_type,
    host_code_page,     paper_size,     paper_size_plain,
    envelope,           host_ccsids,
};

// Room for the longest list and its end entry.
constexpr int option_list_capacity = 48;
using OptionList = OptionEntry[option_list_capacity];

// Filled in place and never reallocated, so a pointer to a list stays valid for the life of the
// process even though its contents can change.
OptionList setup_lists[setup_option_list_count];
OptionList host_font_list;
OptionList host_size_list;
OptionList orientation_list;
OptionList ignore_1_2_list;

// Empties a list by putting the end entry in its first place. Old entries behind it stay in memory
// but are past the end for a reader that stops there.
void reset_option_lists() {
    for (OptionList& list : setup_lists)
        list[0] = OptionEntry{};
    host_font_list[0] = host_size_list[0] = orientation_list[0] = ignore_1_2_list[0] =
        OptionEntry{};
}

// Fills one entry, limiting the text to option_text_max. Translation happens here, at build time,
// so a change of language shows only after the list is built again. Where no translation exists,
// Qt returns the source text itself.
void set_entry(OptionEntry& entry, const char* text, bool translated, int code) {
    if (translated) {
        // The UTF-8 bytes need a named variable, since constData points into it and must stay
        // valid during the copy.
        QByteArray bytes = QCoreApplication::translate("@default", text).toUtf8();
        utf8_copy_cut(entry.text, bytes.constData(), option_text_max);
    } else {
        utf8_copy_cut(entry.text, text, option_text_max);
    }
    entry.code = code;
}

// Edition code 0 is the Hebrew edition and every other code counts as standard. Rows marked both
// pass in either case.
bool offered(Edition edition, int edition_code) {
    if (edition == standard_only)
        return edition_code != 0;
    if (edition == hebrew_only)
        return edition_code == 0;
    return true;
}

// Copies the offered rows of a source, in order, into list and closes it with an end entry. n
// counts only the rows kept, so skipped ones leave no gaps.
void fill_list(OptionList& list, const OptionSource* source) {
    int edition_code = get_edition_code();
    int n = 0;
    // Stopping one short of the capacity keeps a place for the end entry: at most 47 rows are
    // stored and the end goes to index 47 at the latest. Rows beyond that are dropped silently.
    for (const OptionSource* s = source; s->text && n < option_list_capacity - 1; ++s) {
        if (!offered(s->edition, edition_code))
            continue;
        set_entry(list[n], s->text, s->translated, s->code);
        // The source is compared as well as the code, because code numbers have a meaning only
        // within their own list.
        if (source == national_sets && s->code == national_german_at) {
            char text[option_text_max + 1];
            _safe_strncpy(text, list[n].text);
            // The joined text is built in a separate buffer and then written back over the entry.
            // The length limit applies again, so a translated name that already fills the entry
            // loses the " @".
            QByteArray with_at = QByteArray(text) + " @";
            utf8_copy_cut(list[n].text, with_at.constData(), option_text_max);
        }
        ++n;
    }
    list[n] = OptionEntry{};
}

}  // namespace

// Hands reset_option_lists to the process state code. Once it has run, the lists are empty until
// they are built again.
static const ProcessStateReset reset_terminal_ids{&reset_option_lists};

// Never returns null: a type outside 0 to 35 gets the VT220 table.
const ParamTable<char>* terminal_id_table_of_class(int type) {
    if (type < 0 || type >= type_count)
        return ids_vt220;
    return ids_by_type[type];
}

// Returns -1 for types that have just one terminal id and so nothing to store. Types above 35 use
// the VT key, in line with the VT220 table they get from terminal_id_table_of_class.
int terminal_id_setup_key(int type) {
    if ((type >= 1 && type <= 9) || type > 35)
        return setup_key_terminal_id;
    switch (type) {
    case 10: return setup_key_dg_terminal_id;
    case 18: return setup_key_3270_terminal_id;
    case 20: return setup_key_5250_terminal_id;
    case 30: return setup_key_hp_terminal_id;
    case 32: return setup_key_ibm3151_terminal_id;
    default: return -1;
    }
}

// The stored number is returned without a check against the type's table. As types 1 to 9 share a
// key, type 1 can yield 4, which ids_vt100 does not list, so a lookup by id has to allow for no
// match.
int terminal_id_of_class(int type) {
    const int key = terminal_id_setup_key(type);
    return key < 0 ? 0 : get_setup_value(key);
}

// The values are ids from the type's own table: 3 is VT220, 5 is D412 and 4 is 3278-2-E. For the
// remaining types 0 is the first entry of their table.
int default_terminal_id_of_type(int type) {
    if (type >= 2 && type <= 9)
        return 3;
    if (type == 10)
        return 5;
    if (type == 18)
        return 4;
    return 0;
}

// Either output pointer may be null when the caller needs only the other value.
void get_terminal_id_info(int type, const ParamTable<char>** table, int* id) {
    if (table)
        *table = terminal_id_table_of_class(type);
    if (id)
        *id = terminal_id_of_class(type);
}

// The printer types 19 and 21 connect in the same way as the display types 18 and 20 before them.
// Any other number, even one out of range, gets the TELNET and COM table.
const ParamTable<char>* comm_type_table_of_type(int type) {
    if (type == 18 || type == 19)
        return comm_3270;
    if (type == 20 || type == 21)
        return comm_5250;
    if (type == 30)
        return comm_hp;
    return comm_other;
}

// Rebuilds every fixed list from the current edition code and translations, so it has to run again
// after either changes. Pointers handed out earlier then show the new contents.
void build_setup_option_lists() {
    for (int i = 0; i < setup_option_list_count; ++i)
        fill_list(setup_lists[i], setup_sources[i]);
}

// Returns null only for a value outside the enumeration. A list that has not been built yet comes
// back as a valid pointer to an empty list.
const OptionEntry* setup_option_list(SetupOptionList which) {
    if (which < 0 || which >= setup_option_list_count)
        return nullptr;
    return setup_lists[which];
}

// Rebuilds the one shared font list, so a call with a different with_host also changes the list an
// earlier caller still holds. The source rows may live on the stack because fill_list copies their
// texts.
const OptionEntry* build_host_font_options(bool with_host) {
    // Three choices at most plus the end row; another choice needs a larger array.
    OptionSource source[4];
    int n = 0;
    source[n++] = {"User Defined", 1, true, both};
    if (with_host)
        source[n++] = {"Use Host Value", 2, true, both};
    source[n++] = {"Ignore", 0, true, both};
    source[n] = {nullptr, 0, false, both};
    fill_list(host_font_list, source);
    return host_font_list;
}

// Works like build_host_font_options on a buffer of its own, with two automatic choices that are
// offered whether or not with_host is set.
const OptionEntry* build_host_size_options(bool with_host) {
    OptionSource source[6];
    int n = 0;
    source[n++] = {"User Defined", 1, true, both};
    if (with_host)
        source[n++] = {"Use Host Value", 2, true, both};
    source[n++] = {"Ignore", 0, true, both};
    source[n++] = {"Auto", 3, true, both};
    source[n++] = {"Auto (Printer Sizes)", 4, true, both};
    source[n] = {nullptr, 0, false, both};
    fill_list(host_size_list, source);
    return host_size_list;
}

// Without with_host both Host and Auto are left out, which leaves codes 0 to 2. The codes stay the
// same in both forms, so a stored 1 means Portrait either way, though its position moves from
// fourth to second.
const OptionEntry* build_orientation_options(bool with_host) {
    OptionSource source[6];
    int n = 0;
    if (with_host) {
        source[n++] = {"Host", 3, true, both};
        source[n++] = {"Auto", 4, true, both};
    }
    source[n++] = {"Ignore", 0, true, both};
    source[n++] = {"Portrait", 1, true, both};
    source[n++] = {"Landscape", 2, true, both};
    source[n] = {nullptr, 0, false, both};
    fill_list(orientation_list, source);
    return orientation_list;
}

// The choices never vary, but the list is still refilled on each call so that "Ignore" follows the
// current translation.
const OptionEntry* build_ignore_1_2_options() {
    static const OptionSource source[] = {{"Ignore", 0, true, both},
                                          {"1", 1, true, both},
                                          {"2", 2, true, both},
                                          {nullptr, 0, false, both}};
    fill_list(ignore_1_2_list, source);
    return ignore_1_2_list;
}
