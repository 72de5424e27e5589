/*
 * Keeps the one set of IND$FILE transfer settings for the whole process, together with the tables
 * that pair option names with their stored codes. Callers read and change the set through the
 * reference from indfile_settings(), while text goes in through the setters, which pass each
 * field's own limit to the copy.
 */
#include "settings/indfile_settings.h"

#include "settings/process_state.h"
#include "settings/utf8_cut.h"

const ParamTable<char> indfile_system_type_table[] = {
    {"System-CMS", 0}, {"System-TSO", 1}, {"System-CICS", 2}, {nullptr, 0}};
const ParamTable<char> indfile_record_format_table[] = {{"Default-Format", 0},
                                                        {"Fixed-Format", 1},
                                                        {"Variable-Format", 2},
                                                        {"Undefined-Format", 3},
                                                        {nullptr, 0}};
const ParamTable<char> indfile_allocation_units_table[] = {
    {"Tracks", 0}, {"Cylinders", 1}, {"Avblocks", 2}, {nullptr, 0}};

namespace {

IndFileSettings settings{};

// Does not run indfile_set_defaults(), so the host command names and the options set there need
// that call afterwards.
void reset_indfile_settings() { settings = IndFileSettings{}; }

const ProcessStateReset reset_indfile{&reset_indfile_settings};

}  // namespace

// Resets assign to this same object, so a reference kept by a caller stays valid and sees the new
// values.
IndFileSettings& indfile_settings() { return settings; }

// The blanking must come first: it also drops earlier file names and additional options, and later
// it would wipe the commands.
void indfile_set_defaults() {
    settings = IndFileSettings{};
    indfile_set_cms_command("IND$FILE");
    indfile_set_tso_command("IND$FILE");
    indfile_set_cics_command("IND$");
    settings.ascii_option = 1;
    settings.crlf_option = 1;
    settings.local_conversion = 1;
}

void indfile_set_local_file_name(const char* text) {
    utf8_copy_cut(settings.local_file_name, text, INDFILE_LOCAL_FILE_MAX);
}

void indfile_set_remote_file_name(const char* text) {
    utf8_copy_cut(settings.remote_file_name, text, INDFILE_REMOTE_FILE_MAX);
}

void indfile_set_get_additional_options(const char* text) {
    utf8_copy_cut(settings.get_additional_options, text, INDFILE_GET_OPTIONS_MAX);
}

void indfile_set_cms_command(const char* text) {
    utf8_copy_cut(settings.cms_command, text, INDFILE_COMMAND_MAX);
}

void indfile_set_tso_command(const char* text) {
    utf8_copy_cut(settings.tso_command, text, INDFILE_COMMAND_MAX);
}

void indfile_set_cics_command(const char* text) {
    utf8_copy_cut(settings.cics_command, text, INDFILE_COMMAND_MAX);
}
