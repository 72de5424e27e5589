// The settings of the IND$FILE transfer that a setup file keeps: the file names, the host
// commands and the transfer options. One record per process. Texts are cut to their limits
// between characters.
#pragma once

#include <cstdint>

#include "settings/param_table.h"

constexpr int INDFILE_LOCAL_FILE_MAX = 300;
constexpr int INDFILE_REMOTE_FILE_MAX = 100;
constexpr int INDFILE_GET_OPTIONS_MAX = 200;
constexpr int INDFILE_COMMAND_MAX = 100;

struct IndFileSettings {
    char local_file_name[INDFILE_LOCAL_FILE_MAX + 1];
    char remote_file_name[INDFILE_REMOTE_FILE_MAX + 1];
    char get_additional_options[INDFILE_GET_OPTIONS_MAX + 1];
    char cms_command[INDFILE_COMMAND_MAX + 1];
    char tso_command[INDFILE_COMMAND_MAX + 1];
    char cics_command[INDFILE_COMMAND_MAX + 1];
    int32_t system_type;       // indfile_system_type_table
    int32_t append_file;       // 0 or 1
    int32_t ascii_option;      // 0 or 1
    int32_t crlf_option;       // 0 or 1
    int32_t local_conversion;  // 0 or 1
    int32_t record_format;     // indfile_record_format_table
    int32_t allocation_units;  // indfile_allocation_units_table
    int32_t lrecl;
    int32_t block_size;
    int32_t space1;
    int32_t space2;
};

extern const ParamTable<char> indfile_system_type_table[];
extern const ParamTable<char> indfile_record_format_table[];
extern const ParamTable<char> indfile_allocation_units_table[];

// The process's record; numbers are changed in place, texts through the setters below.
IndFileSettings& indfile_settings();
// The values a session starts with before its setup file is read: the host programs
// "IND$FILE" (CMS, TSO) and "IND$" (CICS), CMS, ASCII, CR/LF and local conversion on, the
// other texts empty and numbers 0.
void indfile_set_defaults();

void indfile_set_local_file_name(const char* text);
void indfile_set_remote_file_name(const char* text);
void indfile_set_get_additional_options(const char* text);
void indfile_set_cms_command(const char* text);
void indfile_set_tso_command(const char* text);
void indfile_set_cics_command(const char* text);
