// Saving into the text the file already holds. A save collects what the program writes (its
// sections and keys) and merges it into the file's own lines: a key the program owns is
// rewritten where it stands (left byte for byte when its value did not change), a new one goes
// after the last key of its section, and everything else (comments, blank lines, keys and
// sections the program does not know, text before the first section, a byte order mark, CR LF
// line ends) stays as the user wrote it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/ini_file.h"

struct IniKey {
    std::string key;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniKey> keys;
};

// Takes what a writer puts out, in order, instead of writing it to a file.
class IniCollector : public MvwOutputIniFile<char> {
public:
    bool write_section(const char* name) override;
    bool write_key(const char* key, const char* value) override;

    std::vector<IniSection> sections;
};

// Tells whether the reader of that section understands the key: such a key the program did not
// write is removed by a merge, as a save that writes the whole file would drop it, unless the
// merge's IniSameValue tells that its line reads as what the program holds.
using IniOwnedKey = bool (*)(const std::string& section, const std::string& key);

// Tells whether a key line of the section whose value is file_value reads as what the program
// holds: written_value is what the program writes under that key (a text longer than what the
// reader keeps of it may still read as it), null for a key the reader understands but the
// program did not write. Such a line stays as the user wrote it.
using IniSameValue =
    std::function<bool(const std::string& section, const std::string& key,
                       const std::string& file_value, const std::string* written_value)>;

// How the reader of a file takes its lines, so that a merge sees the sections and keys the
// reader sees.
enum class IniSyntax {
    // The setup reader: a line ends at LF (CR LF alike); a CR elsewhere is a blank, and blanks
    // and control bytes before a line's text are skipped.
    Setup,
    // The connection reader (Session List, connection files): a line ends at CR, LF or CR LF; a
    // zero byte is a blank; a section's name is taken as that reader takes it (cut to what an
    // entry name holds).
    Connection,
};

// A file's text as lines; each line keeps its own line end.
class IniDocument {
public:
    explicit IniDocument(const std::string& text, IniSyntax syntax = IniSyntax::Setup);

    int section_count() const { return static_cast<int>(headers_.size()); }
    // The name between "[" and "]" (or the end of the line) as it stands; "" when blank.
    std::string section_name(int section) const;
    // The first section from "from" on whose name equals name; -1 when none.
    int find_section(const std::string& name, bool ignore_case, int from = 0) const;
    // Merges the program's section into section: its header is renamed when the names differ,
    // owned keys are rewritten or removed, new keys are added after the last key line. A line
    // whose value reads as the written one (equal, or as same tells) stays byte for byte, and so
    // does an owned line the program did not write when same tells it reads as what it holds.
    void merge_section(int section, const IniSection& written, IniOwnedKey owned,
                       const IniSameValue& same = {});
    // Removes the keys the reader understands (duplicates of a section merged elsewhere).
    void remove_owned_keys(int section, IniOwnedKey owned);
    void append_section(const IniSection& written);
    // Removes the section's header and every line up to the next section.
    void remove_section(int section);
    std::string text() const;

    // The line end the file uses ("\r\n" or "\n"), for the lines a merge adds.
    std::string eol() const;

private:
    void rescan();
    int section_end(int section) const;

    // Whether the line ends with a line end, as the reader takes one.
    bool ended(const std::string& line) const;

    IniSyntax syntax_;
    std::vector<std::string> lines_;
    std::vector<int> headers_;  // the line of each section header
};

// The file's text with every section the program writes merged in: each into the first section
// of its name (the name compared without case), the owned keys of later sections of that name
// removed, sections the file lacks appended.
std::string merge_ini_sections(const std::string& original, const IniCollector& written,
                               IniOwnedKey owned, const IniSameValue& same = {});

// The key of an ini line as readers compare it (blanks and control bytes dropped at both ends);
// empty for a line with no "=" or a section header.
std::string ini_line_key(const std::string& line);

// Merges what was written into the file at path (a link is written through) and replaces the
// file with the result; a missing file gets the sections alone. False, with the file kept and
// the failure noted for the save's message, when the file is there but cannot be read or
// cannot be written whole.
bool save_ini_file(const char* path, const IniCollector& written, IniOwnedKey owned,
                   const IniSameValue& same, bool private_file);
// The file's bytes as they are, "" for a missing file; false when it is there but unreadable
// (problem then says why).
bool read_file_as_is(const char* path, std::string* text, std::string* problem);
// Replaces the file with text through a replacement file.
bool replace_file_text(const char* path, const std::string& text, bool private_file);
// Replaces the file at path with rewrite(its bytes as they are; "" for a missing file). False,
// with the file kept and the failure noted for the save's message, when it is there but cannot
// be read or cannot be written whole.
bool rewrite_file_text(const char* path,
                       const std::function<std::string(const std::string&)>& rewrite,
                       bool private_file);

