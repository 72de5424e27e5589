#include "settings/host_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/message_box.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/translation.h"
#include "settings/utf8_cut.h"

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
    "trace.log", "capture.log", "tcpip.log", "certificates", "host-print", "received",
};

constexpr const char* host_print_folder_name = "host-print";
constexpr const char* received_folder_name = "received";
constexpr mode_t private_folder_mode = 0700;

// The setting that says what happens to an existing file of a received file's name.
constexpr int SETUP_RECV_FILE_OVERWRITE = 221;
constexpr int OVERWRITE_OFF = 0;
constexpr int OVERWRITE_ON = 1;

// A file name holds at most this many bytes; a part name is cut to fit it.
constexpr size_t name_max_bytes = NAME_MAX;
constexpr const char* part_extension = ".part";
// How many part names beside one final name, and next free print names, are tried.
constexpr int names_tried = 1000;
// The mark a part file of ours carries where the file system keeps extended attributes.
constexpr const char* part_mark = "user.melvoro.part";

constexpr const char* kExistsText = "the file exists";
constexpr const char* kFolderHoldsText = "a folder holds its name";
constexpr const char* kLinkHoldsText = "a link holds its name";
constexpr const char* kNotPlainText = "something other than a plain file holds its name";
constexpr const char* kNotHereText = "no file of its name is here";
constexpr const char* kTooLongText = "the name is too long";
constexpr const char* kNoPartText = "no part file can be made beside it";
constexpr const char* kNoFolderText = "the receive folder \"%s\" cannot be used";
constexpr const char* kNoNameText = "this protocol carries no file name: type the name to receive";
constexpr const char* kCaptureNeedsNameText = "type the name of the file to receive into";
constexpr const char* kPatternInOwnFolderText =
    "A pattern never sends the files of the configuration folder %s: choose the files to send "
    "by their names";

// A part file by its identity on disk.
using PartKey = std::pair<dev_t, ino_t>;

struct HostFiles {
    std::string named_print_file;
    std::set<std::string> refusals_said;
    // The print files this program made for the host's printing.
    std::set<std::string> made_print_files;
    // The part files this program made and left, each with the final name it was made for.
    std::map<PartKey, std::string> parts;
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

// The character starting at text[at] and its length in bytes: -1 for bytes that are no UTF-8.
long next_character(const std::string& text, size_t at, size_t* length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    *length = 1;
    if (first < 0x80)
        return first;
    size_t n = 0;
    long code = 0, least = 0;
    if ((first & 0xE0) == 0xC0) {
        n = 2, code = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        n = 3, code = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        n = 4, code = first & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (at + n > text.size())
        return -1;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    *length = n;
    return code;
}

bool is_control(long code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// Why the text is not printable UTF-8; null when it is.
const char* unprintable(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        const long code = next_character(text, at, &length);
        if (code < 0)
            return "bytes that are no UTF-8 text";
        if (is_control(code))
            return "a control character";
        at += length;
    }
    return nullptr;
}

std::string real_folder(const std::string& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.empty() ? "." : folder.c_str(), resolved) ? std::string(resolved)
                                                                     : std::string();
}

// The name an open folder has now (it may have been moved since it was opened); the name it had
// at the start when the system does not say.
std::string folder_name_now(const OpenFolder& folder, const std::string& at_start) {
    if (folder.fd() < 0)
        return at_start;
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder.fd());
    const ssize_t n = readlink(link.c_str(), name, sizeof name - 1);
    if (n <= 0 || name[0] != '/')
        return at_start;
    return std::string(name, static_cast<size_t>(n));
}

// True when the name (through any link) reaches the folder of that status.
bool names_folder(const std::string& name, const struct stat& st) {
    struct stat other;
    return stat(name.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
           other.st_ino == st.st_ino;
}

// True when the folder of that status is one the program reads its own files from.
bool is_program_folder(const struct stat& st) {
    return names_folder(get_configuration_folder(), st) || names_folder(".", st);
}

// True when the open folder is one the program reads its own files from.
bool holds_program_files(int folder) {
    struct stat st;
    return fstat(folder, &st) == 0 && is_program_folder(st);
}

// True when the folder is one the program reads its own files from.
bool holds_program_files(const std::string& folder) {
    const std::string real = real_folder(folder);
    if (real.empty())
        return false;
    return real == real_folder(get_configuration_folder()) || real == real_folder(".");
}

// A name as the status line can show it: printable text, anything else "?", cut short.
std::string shown_name(const std::string& name) {
    constexpr size_t shown_max = 60;
    std::string shown;
    for (size_t at = 0; at < name.size() && shown.size() < shown_max;) {
        size_t length = 1;
        const long code = next_character(name, at, &length);
        if (code < 0 || is_control(code))
            shown.push_back('?');
        else
            shown.append(name, at, length);
        at += length;
    }
    if (shown.size() < name.size() && shown.size() >= shown_max)
        shown += "...";
    return shown;
}

// The name cut to at most max bytes at a character boundary.
std::string cut_name(const std::string& name, size_t max) {
    if (name.size() <= max)
        return name;
    return name.substr(0, static_cast<size_t>(utf8_cut(name.c_str(), static_cast<int>(max))));
}

// True when nothing but a plain file of that name could be there: a missing name, or a regular
// file that is not a link.
bool plain_file_or_missing(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool missing(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Why a folder of the program's own, at that place, cannot be used; the reason a failed open
// gave when nothing plainer is known.
std::string own_folder_refusal(const std::string& own, int open_error) {
    struct stat st;
    if (lstat(own.c_str(), &st) != 0)
        return errno == ENOENT ? "it is missing" : std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    return std::strerror(open_error);
}

// Opens a folder of the program's own in the configuration folder: made private on first use,
// never a link, a file or another user's, and made private again when others may enter it.
// -1 with the reason in *why.
int open_own_folder(const char* name, std::string* why) {
    const std::string own = get_configuration_folder() + "/" + name;
    if (mkdir(own.c_str(), private_folder_mode) != 0 && errno != EEXIST) {
        *why = std::string("it cannot be made: ") + std::strerror(errno);
        return -1;
    }
    const int fd = ::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = own_folder_refusal(own, errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        *why = "it belongs to another user";
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 07777) != private_folder_mode && fchmod(fd, private_folder_mode) != 0) {
        *why = std::string("others may use it and it cannot be made private: ") +
               std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string own_folder(const char* name, std::string* why) {
    std::string reason;
    const int fd = open_own_folder(name, &reason);
    if (fd < 0) {
        if (why)
            *why = "the folder \"" + std::string(name) + "\" cannot be used (" + reason + ")";
        return std::string();
    }
    ::close(fd);
    return get_configuration_folder() + "/" + name + "/";
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string fill_in(const char* format, const std::string& value) {
    std::string text = trToBuffer(format);
    const std::string::size_type at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Part files.
//
// Every part lies in the receive folder, reached through its open descriptor; names here are
// names in that folder.

bool missing_at(int folder, const std::string& name) {
    struct stat st;
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The n-th part name beside the final name: "<name>.part", then "<name>.1.part" and on, the
// name cut so that the part name is still a legal file name. Two final names may share a part
// name (a user's file holds the first, or long names are cut alike): which final name a part
// belongs to is in its mark, never in its name.
std::string part_name(const std::string& name, int n) {
    const std::string tail = n == 0 ? part_extension : "." + std::to_string(n) + part_extension;
    return cut_name(name, name_max_bytes - tail.size()) + tail;
}

// True when the open file is a part this program made for that final name.
bool is_our_part(int fd, const std::string& made_for) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return false;
    const auto known = hf.parts.find(PartKey{st.st_dev, st.st_ino});
    if (known != hf.parts.end())
        return known->second == made_for;
    char mark[name_max_bytes + 1];
    const ssize_t n = fgetxattr(fd, part_mark, mark, sizeof mark);
    return n > 0 && std::string(mark, static_cast<size_t>(n)) == made_for;
}

// Opens the part under that name when it is one of ours for that final name; -1 otherwise.
int open_our_part(int folder, const std::string& part, const std::string& made_for) {
    const int fd =
        ::openat(folder, part.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!is_our_part(fd, made_for)) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void remember_part(int fd, const std::string& made_for) {
    struct stat st;
    if (fstat(fd, &st) == 0)
        hf.parts[PartKey{st.st_dev, st.st_ino}] = made_for;
    // Where the file system keeps the mark, the part is known as ours after a restart too.
    fsetxattr(fd, part_mark, made_for.data(), made_for.size(), 0);
}

void forget_part(int folder, const std::string& part) {
    struct stat st;
    if (fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        hf.parts.erase(PartKey{st.st_dev, st.st_ino});
}

void forget_part_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0)
        hf.parts.erase(PartKey{st.st_dev, st.st_ino});
}

// Makes a fresh part beside the final name under a name no file holds; a part of ours left there
// for the same final name is made afresh. -1 when none can be made.
int make_part(int folder, const std::string& name, std::string* part) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int n = 0; n < names_tried; ++n) {
        const std::string candidate = part_name(name, n);
        int fd = ::openat(folder, candidate.c_str(), flags, 0600);
        if (fd < 0 && errno != EEXIST)
            return -1;
        if (fd < 0) {
            // Somebody's file holds the name, another file's part, or a part of this file's
            // that is begun again.
            const int ours = open_our_part(folder, candidate, name);
            if (ours < 0)
                continue;
            ::close(ours);
            forget_part(folder, candidate);
            if (::unlinkat(folder, candidate.c_str(), 0) != 0)
                continue;
            fd = ::openat(folder, candidate.c_str(), flags, 0600);
            if (fd < 0)
                continue;
        }
        remember_part(fd, name);
        *part = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Continues a part of ours left beside the final name for it; -1 when there is none.
int find_our_part(int folder, const std::string& name, std::string* part, int64_t* size) {
    for (int n = 0; n < names_tried; ++n) {
        const std::string candidate = part_name(name, n);
        if (missing_at(folder, candidate))
            return -1;
        const int fd = open_our_part(folder, candidate, name);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        *part = candidate;
        *size = static_cast<int64_t>(st.st_size);
        return fd;
    }
    return -1;
}

// Gives the part its final name; with no_replace, fails rather than replace a file that came
// meanwhile.
bool take_final_name(int folder, const std::string& part, const std::string& name,
                     bool no_replace) {
#ifdef SYS_renameat2
    if (no_replace) {
        constexpr unsigned rename_noreplace = 1;
        if (syscall(SYS_renameat2, folder, part.c_str(), folder, name.c_str(),
                    rename_noreplace) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without it: a link fails as well when the name is taken.
        if (::linkat(folder, part.c_str(), folder, name.c_str(), 0) != 0)
            return false;
        ::unlinkat(folder, part.c_str(), 0);
        return true;
    }
#else
    (void)no_replace;
#endif
    return ::renameat(folder, part.c_str(), folder, name.c_str()) == 0;
}

// ---- Deciding.

void note_missing(ReceiveBatch* batch, const std::string& name, const std::string& reason) {
    batch->missing.push_back("\"" + shown_name(name) + "\" (" + reason + ")");
}

// True when the user agrees to change the existing file, by the setting or by answer.
bool user_agrees(const ReceiveOffer& offer, const std::string& path) {
    if (offer.agreed)
        return true;
    const int rule = get_setup_value(SETUP_RECV_FILE_OVERWRITE);
    if (rule == OVERWRITE_ON)
        return true;
    if (rule == OVERWRITE_OFF || !offer.question)
        return false;
    std::string question = fill_in(offer.question, path);
    question.resize(static_cast<size_t>(utf8_cut(question.c_str(), 400)));
    return ask_yes_no(question.c_str(), false) == IDYES;
}

}  // namespace

std::string host_plain_name(const std::string& name) {
    std::string plain = name;
    const size_t slash = plain.find_last_of("/\\");
    if (slash != std::string::npos)
        plain.erase(0, slash + 1);
    if (plain == "." || plain == "..")
        return std::string();
    return plain;
}

const char* host_name_refusal(const std::string& plain) {
    if (plain.empty())
        return "no usable file name";
    if (const char* why = unprintable(plain))
        return why;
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

std::string host_print_folder(const std::string& configured_print_file, std::string* why) {
    const size_t cut = configured_print_file.find_last_of('/');
    if (cut != std::string::npos) {
        const std::string folder = configured_print_file.substr(0, cut + 1);
        if (!holds_program_files(folder))
            return folder;
    }
    return own_folder(host_print_folder_name, why);
}

std::string host_print_path(const std::string& host_name, const std::string& configured_print_file,
                            const char* default_name, size_t limit, std::string* refusal) {
    refusal->clear();
    const std::string folder = host_print_folder(configured_print_file);
    if (folder.empty() || folder.size() >= limit)
        return std::string();
    // The name is cut to what the folder leaves before it is judged: the cut could leave an
    // extension of the program's own.
    std::string name = cut_name(host_plain_name(host_name), limit - folder.size());
    const char* why = host_name.empty() ? "" : host_name_refusal(name);
    if (!why && !plain_file_or_missing(folder + name))
        why = "not a plain file";
    // Each name is said once: a refusal, or the move beside a file that is kept.
    const bool first_time = hf.refusals_said.count(host_name) == 0;
    if (why) {
        if (*why && first_time)
            *refusal = "Printer name \"" + shown_name(host_name) + "\" refused (" + why +
                       "); printing to " + default_name;
        name = default_name;
        if (folder.size() + name.size() > limit || !plain_file_or_missing(folder + name))
            return std::string();
    }
    // A file that was there before is somebody's: the print goes beside it.
    if (!missing(folder + name) && !hf.made_print_files.count(folder + name)) {
        std::string free_name;
        for (int n = 1; n < names_tried && free_name.empty(); ++n) {
            const std::string tail = "." + std::to_string(n);
            if (folder.size() + tail.size() >= limit)
                break;
            const std::string candidate =
                cut_name(name, limit - folder.size() - tail.size()) + tail;
            if (missing(folder + candidate) || hf.made_print_files.count(folder + candidate))
                free_name = candidate;
        }
        if (free_name.empty())
            return std::string();
        if (first_time && refusal->empty())
            *refusal = "\"" + shown_name(name) + "\" exists and is kept; printing to " +
                       shown_name(free_name);
        name = free_name;
    }
    if (!refusal->empty())
        hf.refusals_said.insert(host_name);
    return folder + name;
}

void set_host_named_print_file(const std::string& path) { hf.named_print_file = path; }

bool is_host_named_print_file(const char* path) {
    return path && !hf.named_print_file.empty() && hf.named_print_file == path;
}

int open_host_named_file(const char* path, bool append) {
    // A file this program did not make for the host's printing is never opened: only made.
    const bool ours = hf.made_print_files.count(path) != 0;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                      (append ? O_APPEND : 0) | (ours ? 0 : O_EXCL);
    const int fd = ::open(path, flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    hf.made_print_files.insert(path);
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

// ---- Received files.

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OpenFolder::OpenFolder(const OpenFolder& other)
    : fd_(other.fd_ < 0 ? -1 : fcntl(other.fd_, F_DUPFD_CLOEXEC, 0)) {}

OpenFolder& OpenFolder::operator=(const OpenFolder& other) {
    if (this != &other)
        *this = OpenFolder(other);
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string received_folder(std::string* why) { return own_folder(received_folder_name, why); }

bool receive_begin(ReceiveBatch* batch, const std::string& requested, bool names_carried,
                   std::string* why) {
    *batch = ReceiveBatch();
    why->clear();
    std::string folder;
    struct stat st;
    if (requested.empty() || requested == "*") {
        // No folder given.
    } else if (requested.back() == '/') {
        folder = requested;
    } else if (requested.size() >= 2 && requested.compare(requested.size() - 2, 2, "/*") == 0) {
        folder = requested.substr(0, requested.size() - 1);
    } else if (stat(requested.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = requested + "/";
    } else {
        batch->typed = requested;
        folder = folder_of(requested);
        if (folder.empty())
            folder = "./";
    }
    if (!names_carried && batch->typed.empty()) {
        *why = trToBuffer(kNoNameText);
        return false;
    }
    // The folder the user named is opened once (through a link of the user's, as typed); the
    // folders the program reads its own files from never take a file the peer names, though a
    // name typed there is the user's choice.
    if (!folder.empty()) {
        OpenFolder named(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (named.fd() < 0) {
            batch->folder = folder;
            batch->folder_problem =
                fill_in(kNoFolderText, shown_name(folder)) + " (" + std::strerror(errno) + ")";
            return true;
        }
        if (!batch->typed.empty()) {
            batch->typed_opened = OpenFolder(fcntl(named.fd(), F_DUPFD_CLOEXEC, 0));
            batch->typed_real_folder = real_folder(folder);
        }
        if (holds_program_files(named.fd()))
            folder.clear();
        else
            batch->opened = std::move(named);
    }
    if (folder.empty()) {
        std::string reason;
        const int fd = open_own_folder(received_folder_name, &reason);
        folder = get_configuration_folder() + "/" + received_folder_name + "/";
        if (fd < 0)
            batch->folder_problem = fill_in(kNoFolderText, received_folder_name) + " (" + reason + ")";
        else
            batch->opened = OpenFolder(fd);
    }
    batch->folder = folder;
    batch->real_folder = real_folder(folder);
    return true;
}

bool receive_open(ReceiveBatch* batch, const ReceiveOffer& offer, ReceiveFile* file,
                  std::string* why) {
    *file = ReceiveFile();
    why->clear();
    const bool typed = !batch->first_taken && !batch->typed.empty();
    batch->first_taken = true;
    const std::string shown = typed ? base_of(batch->typed) : offer.peer_name;
    const auto skip = [&](const std::string& reason) {
        *why = reason;
        note_missing(batch, shown, reason);
        return false;
    };
    std::string name;
    if (typed) {
        name = base_of(batch->typed);
    } else {
        name = host_plain_name(offer.peer_name);
        if (const char* refused = host_name_refusal(name))
            return skip(std::string("refused: ") + refused);
    }
    const int folder = typed ? batch->typed_opened.fd() : batch->opened.fd();
    if (folder < 0)
        return skip(batch->folder_problem.empty() ? std::string(std::strerror(EBADF))
                                                  : batch->folder_problem);
    if (name.size() > name_max_bytes)
        return skip(kTooLongText);
    const std::string path = typed ? batch->typed : batch->folder + name;
    if (path.size() >= PATH_MAX)
        return skip(kTooLongText);

    struct stat st;
    const bool exists = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return skip(kFolderHoldsText);
    if (exists && S_ISLNK(st.st_mode))
        return skip(kLinkHoldsText);
    if (exists && !S_ISREG(st.st_mode))
        return skip(kNotPlainText);
    if (!exists && offer.only_if_here)
        return skip(kNotHereText);
    if (exists && !user_agrees(offer, path))
        return skip(kExistsText);
    file->path = path;
    file->name = name;
    file->typed = typed;
    file->existed = exists;
    file->kept_mode = exists ? st.st_mode & 07777 : 0;

    if (offer.way == ReceiveWay::append) {
        // Appended in place: an existing file the user agreed to, or a new one made here.
        const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                          (exists ? 0 : O_CREAT | O_EXCL);
        file->fd = ::openat(folder, name.c_str(), flags, 0666);
        struct stat opened;
        if (file->fd >= 0 &&
            (fstat(file->fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
             (exists && (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)))) {
            ::close(file->fd);
            file->fd = -1;
        }
        if (file->fd < 0)
            return skip(std::string("cannot be opened: ") + std::strerror(errno));
        fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
        if (!exists)
            file->kept_mode = 0;
    } else {
        std::string part;
        if (offer.way == ReceiveWay::resume)
            file->fd = find_our_part(folder, name, &part, &file->resume_at);
        if (file->fd < 0)
            file->fd = make_part(folder, name, &part);
        if (file->fd < 0)
            return skip(errno == EEXIST ? std::string(kNoPartText)
                                        : std::string("cannot be written: ") + std::strerror(errno));
        file->part = folder_of(path) + part;
    }
    return true;
}

bool receive_close(ReceiveBatch* batch, ReceiveFile* file, bool complete, int mode,
                   std::string* why) {
    if (file->fd < 0 && file->path.empty())
        return true;
    const int folder = file->typed ? batch->typed_opened.fd() : batch->opened.fd();
    const std::string part = base_of(file->part);
    const auto failed = [&](const char* step) {
        if (why)
            *why = std::string(step) + std::strerror(errno);
        return false;
    };
    if (!complete) {
        // A part left with nothing in it is of no use for a resume; one with data stays as it
        // is, mark and modes, for a later resume.
        struct stat st;
        const bool empty_part = !file->part.empty() && file->fd >= 0 &&
                                fstat(file->fd, &st) == 0 && st.st_size == 0;
        const bool closed = file->fd < 0 || ::close(file->fd) == 0;
        const int close_error = errno;
        file->fd = -1;
        if (empty_part) {
            forget_part(folder, part);
            if (::unlinkat(folder, part.c_str(), 0) == 0)
                file->part.clear();
        }
        errno = close_error;
        return closed || failed("it cannot be closed: ");
    }
    // The data must have landed before the part takes the final name: a close that reports a
    // write error leaves the part. The descriptor kept open beside it serves to give the file
    // its modes and take its mark away only once it holds the final name, so that a part that
    // stays (whatever step fails) is still a private part of ours that a later receive resumes.
    int kept = -1;
    if (file->fd >= 0) {
        kept = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
        const bool closed = ::close(file->fd) == 0;
        file->fd = -1;
        if (kept < 0 || !closed) {
            const int error = errno;
            if (kept >= 0)
                ::close(kept);
            errno = error;
            return failed("it cannot be closed: ");
        }
    }
    if (!file->part.empty() && !take_final_name(folder, part, file->name, !file->existed)) {
        const int error = errno;
        if (kept >= 0)
            ::close(kept);
        errno = error;
        return failed("it cannot take its name: ");
    }
    bool ok = true;
    if (kept >= 0) {
        // A file that was there keeps its modes; a new one takes those given.
        if (file->existed)
            ok = file->part.empty() || fchmod(kept, file->kept_mode) == 0;
        else
            ok = fchmod(kept, (mode >= 0 ? static_cast<mode_t>(mode) & 0777 : 0666) &
                                  ~current_umask()) == 0;
        if (!ok)
            failed("its permissions cannot be set: ");
        // The finished file is no part any more.
        if (!file->part.empty()) {
            fremovexattr(kept, part_mark);
            forget_part_of(kept);
        }
        ::close(kept);
    }
    file->part.clear();
    if (std::find(batch->arrived_in.begin(), batch->arrived_in.end(), file->typed) ==
        batch->arrived_in.end())
        batch->arrived_in.push_back(file->typed);
    return ok;
}

void receive_note_missing(ReceiveBatch* batch, const std::string& name, const char* reason) {
    note_missing(batch, name, reason);
}

std::string receive_kept_part_text(const ReceiveFile& file) {
    // What the part holds counts, not what the caller wrote: a write that failed may still have
    // left some of its data.
    struct stat st;
    if (file.part.empty() || lstat(file.part.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size <= 0)
        return std::string();
    return "the part received is kept as \"" + shown_name(base_of(file.part)) + "\"";
}

std::string receive_missing_text(const ReceiveBatch& batch) {
    if (batch.missing.empty())
        return std::string();
    std::string text = "did not arrive: ";
    if (batch.missing.size() > 1)
        text = std::to_string(batch.missing.size()) + " files " + text;
    for (size_t i = 0; i < batch.missing.size(); ++i)
        text += (i ? ", " : "") + batch.missing[i];
    return text;
}

std::string receive_place_text(const ReceiveBatch& batch) {
    std::vector<std::string> places;
    for (const bool typed : batch.arrived_in) {
        const std::string place = folder_name_now(typed ? batch.typed_opened : batch.opened,
                                                  typed ? batch.typed_real_folder
                                                        : batch.real_folder);
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }
    std::string text;
    for (size_t i = 0; i < places.size(); ++i)
        text += (i ? ", " : "received in ") + places[i];
    return text;
}

// ---- Send patterns.

bool is_file_pattern(const std::string& name) {
    return name.find_first_of("*?[") != std::string::npos;
}

std::string send_pattern_refusal(const std::string& name) {
    if (!is_file_pattern(name))
        return std::string();
    // The folder part as the folder lister reads it: up to the last "/", else the current one.
    const size_t slash = name.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : name.substr(0, slash);
    // Followed through links and "..": a pattern reaches the folder however it names it.
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !is_program_folder(st))
        return std::string();
    // A pattern that matches nothing there takes nothing: the send says that no file matches.
    FileFinder finder;
    if (!finder.find_first_in(name.c_str()))
        return std::string();
    const std::string configured = get_configuration_folder();
    return fill_in(kPatternInOwnFolderText,
                   names_folder(configured, st) ? configured : real_folder(folder));
}

// ---- Capture files.

int open_capture_file(const char* path, bool append, std::string* why) {
    why->clear();
    const std::string name = path ? path : "";
    struct stat st;
    if (name.empty() || name == "*" || name.back() == '/' || base_of(name) == "*" ||
        (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *why = trToBuffer(kCaptureNeedsNameText);
        return -1;
    }
    const int fd = ::open(name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                              (append ? O_APPEND : 0),
                          0666);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        *why = kNotPlainText;
        return -1;
    }
    // Emptied only once it is known to be a plain file of its own name; a device the user
    // names (a printer port) is written as it is.
    if ((!append && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}
