#include "settings/host_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/command_line.h"
#include "settings/process_state.h"

namespace {

// What the program reads (and partly runs) from its configuration, current and installation
// folders: setups and their companions, connection lists, option and button files, scripts,
// keyboard and printer definitions, firmware and locale files.
constexpr const char* own_extensions[] = {
    ".mvs", ".mvk", ".cpi", ".mvp", ".mvc", ".mvx", ".mvr", ".ini", ".cfg", ".msl",
    ".cod", ".mvw", ".kbd", ".pad", ".ped", ".prt", ".fil", ".kbl", ".qm",
};

// Names the program writes in its configuration folder itself.
constexpr const char* own_names[] = {
    "trace.log", "capture.log", "tcpip.log", "certificates", "host-print",
};

constexpr const char* host_print_folder_name = "host-print";
constexpr mode_t host_print_folder_mode = 0700;

struct HostFiles {
    std::string named_print_file;
    std::set<std::string> refusals_said;
};
HostFiles hf;

void reset_host_files() { hf = HostFiles(); }
const ProcessStateReset reset_files{&reset_host_files};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ignoring_case(const std::string& text, const char* tail) {
    const std::string t = tail;
    if (t.size() > text.size())
        return false;
    const size_t from = text.size() - t.size();
    for (size_t i = 0; i < t.size(); ++i)
        if (lower(text[from + i]) != lower(t[i]))
            return false;
    return true;
}

bool same_ignoring_case(const std::string& a, const char* b) {
    return a.size() == std::char_traits<char>::length(b) && ends_with_ignoring_case(a, b);
}

std::string real_folder(const std::string& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.empty() ? "." : folder.c_str(), resolved) ? std::string(resolved)
                                                                     : std::string();
}

// True when the folder is one the program reads its own files from.
bool holds_program_files(const std::string& folder) {
    const std::string real = real_folder(folder);
    if (real.empty())
        return false;
    return real == real_folder(get_configuration_folder()) || real == real_folder(".");
}

// A name as the status line can show it: anything unprintable becomes "?".
std::string shown_name(const std::string& name) {
    constexpr size_t shown_max = 60;
    std::string shown;
    for (char c : name.substr(0, shown_max))
        shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    if (name.size() > shown_max)
        shown += "...";
    return shown;
}

// True when nothing but a plain file of that name could be there: a missing name, or a regular
// file that is not a link.
bool plain_file_or_missing(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

}  // namespace

std::string host_plain_name(const std::string& name) {
    std::string printable;
    for (char c : name)
        if (c >= 0x20 && c < 0x7F)
            printable.push_back(c);
    const size_t slash = printable.find_last_of("/\\");
    if (slash != std::string::npos)
        printable.erase(0, slash + 1);
    if (printable == "." || printable == "..")
        return std::string();
    return printable;
}

const char* host_name_refusal(const std::string& plain) {
    if (plain.empty())
        return "no usable file name";
    if (plain[0] == '.')
        return "a hidden file";
    for (const char* ext : own_extensions)
        if (ends_with_ignoring_case(plain, ext))
            return "a file of the program's own kind";
    for (const char* own : own_names)
        if (same_ignoring_case(plain, own))
            return "a file of the program's own";
    return nullptr;
}

std::string host_print_folder(const std::string& configured_print_file) {
    const size_t cut = configured_print_file.find_last_of('/');
    if (cut != std::string::npos) {
        const std::string folder = configured_print_file.substr(0, cut + 1);
        if (!holds_program_files(folder))
            return folder;
    }
    const std::string own = get_configuration_folder() + "/" + host_print_folder_name;
    if (mkdir(own.c_str(), host_print_folder_mode) != 0 && errno != EEXIST)
        return std::string();
    struct stat st;
    if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return std::string();
    return own + "/";
}

std::string host_print_path(const std::string& host_name, const std::string& configured_print_file,
                            const char* default_name, size_t limit, std::string* refusal) {
    refusal->clear();
    const std::string folder = host_print_folder(configured_print_file);
    if (folder.empty() || folder.size() >= limit)
        return std::string();
    // The name is cut to what the folder leaves before it is judged: the cut could leave an
    // extension of the program's own.
    std::string name = host_plain_name(host_name);
    name.resize(std::min(name.size(), limit - folder.size()));
    const char* why = host_name.empty() ? "" : host_name_refusal(name);
    if (!why && !plain_file_or_missing(folder + name))
        why = "not a plain file";
    if (why) {
        if (*why && hf.refusals_said.insert(host_name).second)
            *refusal = "Printer name \"" + shown_name(host_name) + "\" refused (" + why +
                       "); printing to " + default_name;
        name = default_name;
        if (folder.size() + name.size() > limit || !plain_file_or_missing(folder + name))
            return std::string();
    }
    return folder + name;
}

void set_host_named_print_file(const std::string& path) { hf.named_print_file = path; }

bool is_host_named_print_file(const char* path) {
    return path && !hf.named_print_file.empty() && hf.named_print_file == path;
}

int open_host_named_file(const char* path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                      (append ? O_APPEND : 0);
    const int fd = ::open(path, flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Truncated only once it is known to be a plain file of its own name.
    if ((!append && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
