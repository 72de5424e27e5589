/*
 * Merges freshly written settings into the text of an existing ini file, so that comments, blank
 * lines, foreign keys and line ends outlive a save. A writer fills an IniCollector; save_ini_file
 * reads the old text, merge_ini_sections folds each collected section into an IniDocument, and the
 * joined lines replace the file through MvwOutputHdFile. The document keeps its lines with their
 * line ends in lines_ and the positions of the section lines in headers_. Section numbers index
 * headers_, so each edit that can move lines must end in rescan().
 */
#include "settings/ini_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "settings/connection_params.h"
#include "settings/file_utils.h"
#include "settings/param_table.h"
#include "settings/portability.h"

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as blank.
bool blank_byte(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank_byte(text[begin]))
        ++begin;
    while (end > begin && blank_byte(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The line without its line end.
std::string body_of(const std::string& line) {
    // At most one "\n" and then one "\r" go, so "a\r\n", "a\n" and "a\r" all give "a", while the
    // blanks before the line end stay.
    std::size_t end = line.size();
    if (end && line[end - 1] == '\n')
        --end;
    if (end && line[end - 1] == '\r')
        --end;
    return line.substr(0, end);
}

// Where the visible text of a line starts: blanks, and a byte order mark on the first line, are
// skipped.
std::size_t text_start(const std::string& line, bool first) {
    std::size_t at = 0;
    // compare() clips the range to the line's length, so a line shorter than the mark simply does
    // not match.
    if (first && line.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0)
        at = 3;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at;
}

bool same_name(const std::string& a, const std::string& b, bool ignore_case) {
    return ignore_case ? param_table_detail::equal(a.c_str(), b.c_str(), true) : a == b;
}

// A name as readers take it from between the brackets: as it stands, or none when blank.
std::string header_name(const std::string& name) {
    return name.find_first_not_of(" \t") == std::string::npos ? std::string() : name;
}

std::string key_line(const IniKey& k, const std::string& eol) {
    return k.key + " = " + k.value + eol;
}

// The value of a key line as readers take it.
std::string line_value(const std::string& line) {
    const std::string body = body_of(line);
    // The first equals sign splits the line, so a value may hold more of them: "a = b=c" gives
    // "b=c".
    const std::size_t equals = body.find('=');
    return equals == std::string::npos ? std::string() : trimmed(body.substr(equals + 1));
}

}  // namespace

bool IniCollector::write_section(const char* name) {
    sections.push_back({name ? name : "", {}});
    return true;
}

bool IniCollector::write_key(const char* key, const char* value) {
    // A key that comes before any section opens a nameless one, since back() needs an element.
    if (sections.empty())
        sections.push_back({"", {}});
    sections.back().keys.push_back({key ? key : "", value ? value : ""});
    return true;
}

// An empty result tells the callers that the line is no key line: a section header, a line without
// an equals sign, or one with nothing but blanks before it. The bracket is tested first, so a
// header such as "[a=b]" is not taken for a key.
std::string ini_line_key(const std::string& line) {
    const std::string body = body_of(line);
    const std::size_t start = text_start(body, true);
    if (start < body.size() && body[start] == '[')
        return std::string();
    const std::size_t equals = body.find('=');
    if (equals == std::string::npos)
        return std::string();
    return trimmed(body.substr(0, equals));
}

IniDocument::IniDocument(const std::string& text, IniSyntax syntax) : syntax_(syntax) {
    // A lone CR ends a line in the connection syntax only; in the setup syntax it stays inside the
    // line.
    const char* const ends = syntax == IniSyntax::Connection ? "\r\n" : "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(ends, at);
        if (end == std::string::npos)
            end = text.size();
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            end += 2;
        else
            ++end;
        // The line end is stored with the line, so joining all lines gives the input back byte for
        // byte. Only the last line can lack one.
        lines_.push_back(text.substr(at, end - at));
        at = end;
    }
    rescan();
}

bool IniDocument::ended(const std::string& line) const {
    return !line.empty() &&
           (line.back() == '\n' || (syntax_ == IniSyntax::Connection && line.back() == '\r'));
}

void IniDocument::rescan() {
    headers_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        std::size_t start = i == 0 && line.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0 ? 3 : 0;
        // What each reader skips before a section's bracket: the setup reader every blank and
        // control byte, the connection reader blanks, tabs and zero bytes.
        while (start < line.size() &&
               (syntax_ == IniSyntax::Setup
                    ? static_cast<unsigned char>(line[start]) <= ' '
                    : line[start] == ' ' || line[start] == '\t' || line[start] == '\0'))
            ++start;
        // Lines above the first header belong to no section number, so merging never changes their
        // keys.
        if (start < line.size() && line[start] == '[')
            headers_.push_back(static_cast<int>(i));
    }
}

// The first line that has a line end decides for all lines added later, also in a file that mixes
// them. A text without any line end gets "\n".
std::string IniDocument::eol() const {
    for (const std::string& line : lines_) {
        if (!ended(line))
            continue;
        if (line.back() == '\r')
            return "\r";
        return line.size() >= 2 && line[line.size() - 2] == '\r' ? "\r\n" : "\n";
    }
    return "\n";
}

std::string IniDocument::section_name(int section) const {
    const std::string& line = lines_[static_cast<std::size_t>(headers_[section])];
    if (syntax_ == IniSyntax::Connection) {
        // The reader sees the file with its byte order mark dropped and zero bytes as blanks.
        std::string seen =
            headers_[section] == 0 && line.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0
                ? line.substr(3)
                : line;
        // Done before c_str() is handed on, because a zero byte would end the text there.
        std::replace(seen.begin(), seen.end(), '\0', ' ');
        char name[CONN_ENTRY_NAME_MAX + 1];
        ini_find_next_section(seen.c_str(), name, sizeof name);
        return name;
    }
    std::string body = body_of(line);
    // The setup reader takes control bytes for blanks.
    for (char& c : body)
        if (static_cast<unsigned char>(c) < ' ' && c != '\t')
            c = ' ';
    // The bracket is sure to be found, as rescan() lists only lines that have one after the
    // skipped bytes. Without a closing bracket the name runs to the end of the line.
    const std::size_t open = body.find('[', text_start(body, headers_[section] == 0));
    std::string name = body.substr(open + 1);
    const std::size_t close = name.find(']');
    if (close != std::string::npos)
        name.resize(close);
    return header_name(name);
}

// A caller walks through sections of the same name by passing the last hit plus one as from; a
// start past the last section gives -1.
int IniDocument::find_section(const std::string& name, bool ignore_case, int from) const {
    for (int s = from < 0 ? 0 : from; s < section_count(); ++s)
        if (same_name(section_name(s), name, ignore_case))
            return s;
    return -1;
}

// One past the section's last line. Blank lines and comments above the next header count as part
// of this section.
int IniDocument::section_end(int section) const {
    return section + 1 < section_count() ? headers_[section + 1]
                                          : static_cast<int>(lines_.size());
}

// Builds the section's new lines in out while lines_ keeps its length, then swaps them in as a
// block. A null owned keeps every line whose key was not written; a null same leaves the
// comparison to the trimmed texts alone.
void IniDocument::merge_section(int section, const IniSection& written, IniOwnedKey owned,
                                const IniSameValue& same) {
    const std::string end_of_line = eol();
    const int header = headers_[section];
    // The section may have been found ignoring case, so "[main]\r\n" becomes "[Main]\r\n" when
    // Main is written. A byte order mark and the old line end are carried over.
    if (section_name(section) != header_name(written.name)) {
        const std::string& old = lines_[static_cast<std::size_t>(header)];
        const bool bom = header == 0 && old.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0;
        lines_[static_cast<std::size_t>(header)] =
            (bom ? std::string(UTF8_BYTE_ORDER_MARK) : std::string()) + "[" + written.name + "]" +
            (ended(old) ? old.substr(body_of(old).size()) : end_of_line);
    }
    std::vector<bool> placed(written.keys.size(), false);
    std::vector<std::string> out;
    // Index 0 is the header, so in a section that keeps no key line the new keys go right below
    // it.
    int last_key = 0;  // in out: the line after which new keys go
    out.push_back(lines_[static_cast<std::size_t>(header)]);
    for (int i = header + 1; i < section_end(section); ++i) {
        const std::string& line = lines_[static_cast<std::size_t>(i)];
        const std::string key = ini_line_key(line);
        // Such a line does not move last_key, so comments and blank lines that close the section
        // stay below the added keys.
        if (key.empty()) {
            out.push_back(line);
            continue;
        }
        // The size of the list stands for "no match".
        std::size_t match = written.keys.size();
        for (std::size_t k = 0; k < written.keys.size(); ++k) {
            if (param_table_detail::equal(written.keys[k].key.c_str(), key.c_str(), true)) {
                match = k;
                break;
            }
        }
        if (match == written.keys.size()) {
            // A key the program understands but did not write is gone from its setting, unless
            // the line still says what the program holds.
            if (!owned || !owned(written.name, key) ||
                (same && same(written.name, key, line_value(line), nullptr))) {
                out.push_back(line);
                last_key = static_cast<int>(out.size()) - 1;
            }
            continue;
        }
        // The first line of a key takes the value; a later duplicate would override it.
        if (placed[match])
            continue;
        placed[match] = true;
        const IniKey& k = written.keys[match];
        // An unchanged value leaves the line as the user laid it out: with 80 written, "width=80"
        // stays, while Width with 100 turns it into "Width = 100".
        std::string kept = line;
        // A rewritten line keeps its own line end.
        const std::string value = line_value(line);
        if (value != trimmed(k.value) && !(same && same(written.name, key, value, &k.value)))
            kept = body_of(key_line(k, end_of_line)) + line.substr(body_of(line).size());
        out.push_back(kept);
        last_key = static_cast<int>(out.size()) - 1;
    }
    std::vector<std::string> added;
    for (std::size_t k = 0; k < written.keys.size(); ++k)
        if (!placed[k])
            added.push_back(key_line(written.keys[k], end_of_line));
    // With B = 2 added, "A=1", "; note" becomes "A=1", "B = 2", "; note".
    if (!added.empty()) {
        std::string& before = out[static_cast<std::size_t>(last_key)];
        // Only the file's last line can lack its end; without this the first new key would be
        // glued to it.
        if (!ended(before))
            before += end_of_line;
        out.insert(out.begin() + last_key + 1, added.begin(), added.end());
    }
    // section_end() still answers from the old headers_ here, which fits the old lines being
    // erased; rescan() may only follow after the insertion.
    lines_.erase(lines_.begin() + header, lines_.begin() + section_end(section));
    lines_.insert(lines_.begin() + header, out.begin(), out.end());
    rescan();
}

void IniDocument::remove_owned_keys(int section, IniOwnedKey owned) {
    if (!owned)
        return;
    const std::string name = section_name(section);
    // Goes backwards, so that erasing a line does not shift those still to be looked at. The
    // header stays even when no key is left, and unlike in merge_section the values are not
    // compared.
    for (int i = section_end(section) - 1; i > headers_[section]; --i) {
        const std::string key = ini_line_key(lines_[static_cast<std::size_t>(i)]);
        if (!key.empty() && owned(name, key))
            lines_.erase(lines_.begin() + i);
    }
    rescan();
}

void IniDocument::append_section(const IniSection& written) {
    const std::string end_of_line = eol();
    // Otherwise the line end pushed next would merely finish the old last line and leave no blank
    // line before the section.
    if (!lines_.empty() && !ended(lines_.back()))
        lines_.back() += end_of_line;
    lines_.push_back(end_of_line);
    lines_.push_back("[" + written.name + "]" + end_of_line);
    for (const IniKey& k : written.keys)
        lines_.push_back(key_line(k, end_of_line));
    rescan();
}

// The sections after this one move down by one number.
void IniDocument::remove_section(int section) {
    lines_.erase(lines_.begin() + headers_[section], lines_.begin() + section_end(section));
    rescan();
}

std::string IniDocument::text() const {
    std::string text;
    for (const std::string& line : lines_)
        text += line;
    return text;
}

std::string merge_ini_sections(const std::string& original, const IniCollector& written,
                               IniOwnedKey owned, const IniSameValue& same) {
    IniDocument document(original);
    for (const IniSection& section : written.sections) {
        // Only the first section of a name takes the written keys; sections that were not written
        // are left as they are.
        const int first = document.find_section(section.name, true);
        if (first < 0) {
            document.append_section(section);
            continue;
        }
        document.merge_section(first, section, owned, same);
        // later + 1 stays right after each removal, because remove_owned_keys leaves every header
        // in place.
        for (int later = document.find_section(section.name, true, first + 1); later >= 0;
             later = document.find_section(section.name, true, later + 1))
            document.remove_owned_keys(later, owned);
    }
    return document.text();
}

// True with an empty text means there is no old file to keep. False sets problem and must stop the
// save, since merging into an empty text would lose what the file holds.
bool read_file_as_is(const char* path, std::string* text, std::string* problem) {
    text->clear();
    FileReadProblem kind = FileReadProblem::None;
    int error = 0;
    int size = 0;
    char* bytes = read_whole_file_checked(path, &kind, &error, &size);
    if (!bytes) {
        // A folder on the way that is a file: there is nothing to keep, and the write says why
        // it cannot be made.
        if (kind == FileReadProblem::Missing || error == ENOTDIR)
            return true;
        *problem = file_read_problem_text(kind, error);
        return false;
    }
    // The size is passed on so that zero bytes inside the file survive.
    text->assign(bytes, static_cast<std::size_t>(size));
    mem_free_and_null(&bytes);
    return true;
}

bool replace_file_text(const char* path, const std::string& text, bool private_file) {
    MvwOutputHdFile file;
    if (!file.open_for_replace(path, private_file))
        return false;
    // A line at a time, in pieces of at most a megabyte; commit() names a failure.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // The limit keeps the count within int: a line of 3 MiB goes out in three pieces.
        const std::size_t piece = std::min<std::size_t>(end - at, 1u << 20);
        if (file.write(text.data() + at, static_cast<int>(piece)) != static_cast<int>(piece))
            break;
        at += piece;
    }
    // Also reached after a short write: the file is then marked as failed, so commit() removes the
    // temporary file, keeps the old one and answers false. An empty text publishes an empty file.
    return file.commit();
}

bool rewrite_file_text(const char* path,
                       const std::function<std::string(const std::string&)>& rewrite,
                       bool private_file) {
    if (!path)
        return false;
    std::string original;
    std::string problem;
    if (!read_file_as_is(path, &original, &problem)) {
        note_file_write_failure(path, "it " + problem);
        return false;
    }
    // The file is replaced even when rewrite returns the text unchanged.
    return replace_file_text(path, rewrite(original), private_file);
}

bool save_ini_file(const char* path, const IniCollector& written, IniOwnedKey owned,
                   const IniSameValue& same, bool private_file) {
    // Capturing by reference is fine, as the function is called before rewrite_file_text returns.
    return rewrite_file_text(
        path,
        [&](const std::string& original) {
            return merge_ini_sections(original, written, owned, same);
        },
        private_file);
}
