// Files whose names come from outside: a printer name the host sends, a file name a transfer
// peer offers. Such a name never reaches a file the program keeps for itself (its setups,
// keyboards, scripts, connection lists and the rest, which live in the configuration folder and
// some of which run as scripts at the next start): it is cut down to a plain file name and
// refused when it could still be one of them. Host-named print files get a folder of their own
// and are never opened through a symbolic link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The name without any folder part (after the last "/" or "\"). Empty when nothing usable is
// left ("", "." and "..").
std::string host_plain_name(const std::string& name);

// Why a plain name may not be used, as a short text; null when it may. Printable UTF-8 is kept;
// refused: a control character or bytes that are no UTF-8 text, a hidden name (a leading "."),
// a name ending in an extension of the program's own files (compared without regard to case),
// and the fixed names the program writes beside them.
const char* host_name_refusal(const std::string& plain);

// The folder, with its final "/", where print files named by the host go: that of the configured
// print file, or, when it names none or names a folder the program reads its own files from
// (the configuration folder or the current folder), "host-print" in the configuration folder,
// made private on first use (and again when others may enter it). Empty when that folder cannot
// be used (it cannot be made, or it is a link, not a folder or somebody else's), with the reason
// in *why.
std::string host_print_folder(const std::string& configured_print_file, std::string* why = nullptr);

// The print file for a printer name from the host, in host_print_folder of the configured print
// file and within limit bytes. A name that is refused, or that names something other than a
// plain file there (a link, a folder, a device), gives default_name instead. A name that meets
// an existing file this program did not make for the host's printing keeps that file: the print
// goes to the next free name ("name.1", "name.2", ...). The first refusal or move of each name
// puts a text for the status line into *refusal (otherwise it is left empty). Empty when no
// print folder can be used or nothing fits.
std::string host_print_path(const std::string& host_name, const std::string& configured_print_file,
                            const char* default_name, size_t limit, std::string* refusal);

// The print file whose name the host chose last: such a file is opened without following a
// link, and only when it is a plain file or new.
void set_host_named_print_file(const std::string& path);
bool is_host_named_print_file(const char* path);

// Opens a host-named print file for writing (appending or truncating): never through a symbolic
// link, never anything but a plain file, never blocking on a pipe, and never a file that was
// there before unless this program made it for the host's printing. -1 with errno set on
// failure.
int open_host_named_file(const char* path, bool append);

// ---- Files a peer or the user names for a receive.
//
// Every receive (ZMODEM, YMODEM, XMODEM, Kermit, IND$FILE) decides here where a file goes and
// opens it: a file the peer names lands in the receive folder the user chose (the folder of the
// name typed, for every file of the batch), or, when none was chosen or the one chosen holds the
// program's own files, in "received" in the configuration folder. Nothing is opened through a
// link, nothing but a plain file is written, and an existing file is changed (replaced, appended
// to or continued) only when the user agreed: by the overwrite setting or its question. The data
// goes to a part file made fresh beside the final name and takes that name at the file's end;
// the modes of a file that existed before are kept.

// An open folder, closed with its holder: every file of a receive is made, written and renamed
// relative to it, so a folder swapped in under its name later is never followed.
class OpenFolder {
public:
    OpenFolder() = default;
    explicit OpenFolder(int fd) : fd_(fd) {}
    // A copy holds a descriptor of its own on the same folder.
    OpenFolder(const OpenFolder& other);
    OpenFolder& operator=(const OpenFolder& other);
    OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    ~OpenFolder();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// How the peer wants an existing file of its name treated.
enum class ReceiveWay { replace, append, resume };

// One receive, from its start to its end.
struct ReceiveBatch {
    std::string typed;    // the file name the user typed, for the first file; empty when none
    std::string folder;   // where the files the peer names go, with its "/"
    std::string folder_problem;  // why no receive folder can be used
    OpenFolder opened;           // the folder, opened once at the start
    std::string real_folder;     // its name at the start with every link resolved
    OpenFolder typed_opened;     // the folder of the typed name, opened once at the start
    std::string typed_real_folder;
    bool first_taken = false;
    // The open folders files arrived in, each once: the typed name's (true) or the batch's.
    std::vector<bool> arrived_in;
    std::vector<std::string> missing;     // each file that did not arrive, with the reason
};

// One offered file.
struct ReceiveOffer {
    std::string peer_name;  // as the peer sent it (the first file takes a typed name instead)
    ReceiveWay way = ReceiveWay::replace;
    bool agreed = false;         // the user chose to replace or append already
    bool only_if_here = false;   // the peer wants the file only when one of its name is here
    const char* question = nullptr;  // the overwrite question; its "%s" becomes the name
};

// The file being received.
struct ReceiveFile {
    int fd = -1;
    std::string path;       // its final name (for the texts; the file is reached by name)
    std::string name;       // its final name in its open folder
    bool typed = false;     // in the folder of the typed name, not the batch's
    std::string part;       // where the data goes until the end; empty when written in place
    int64_t resume_at = 0;  // a resume: the bytes the part holds already
    bool existed = false;   // a file of the final name was there and the user agreed to change it
    mode_t kept_mode = 0;   // its modes
    int64_t written = 0;    // bytes the caller wrote (only for the texts)
};

// Begins a receive with the name the user gave: "" or "*" (the peer names the files), a folder
// ("dir/", "dir/*" or an existing folder's name), or a file name. A protocol that carries no
// names (names_carried false) needs a file name: false, with the reason in *why, without one.
bool receive_begin(ReceiveBatch* batch, const std::string& requested, bool names_carried,
                   std::string* why);

// Decides where the offered file goes and opens it (see above). A part is made for one final
// name: only a file of that name resumes or replaces it, and no other file's part takes its
// name. false when it does not come:
// the reason is in *why and among the batch's missing files.
bool receive_open(ReceiveBatch* batch, const ReceiveOffer& offer, ReceiveFile* file,
                  std::string* why);

// Ends the file. complete: it takes its final name, and a new file the modes given (& 0777 less
// the umask; -1 for the usual ones). Otherwise, and whenever a step of the ending fails, a part
// with data is kept as it was, known as this program's for a later resume. false when the file
// could not be closed or given its final name or modes, with the reason in *why (a phrase such
// as "it cannot take its name: File exists").
bool receive_close(ReceiveBatch* batch, ReceiveFile* file, bool complete, int mode = -1,
                   std::string* why = nullptr);

// A file skipped for a reason the caller learnt (the peer skipped it, a protocol limit).
void receive_note_missing(ReceiveBatch* batch, const std::string& name, const char* reason);

// "the part received is kept as ..." when a part with data of this receive is left; else empty.
std::string receive_kept_part_text(const ReceiveFile& file);

// The end of a receive in words: the files that did not arrive, each with its reason; where the
// files that arrived are now (the folder that was opened, under the name it has at the end, should
// it have been moved meanwhile). Each empty when there is nothing to say.
std::string receive_missing_text(const ReceiveBatch& batch);
std::string receive_place_text(const ReceiveBatch& batch);

// The folder peer-named files go to when the user chose none: "received" in the configuration
// folder, made private on first use. Empty when it cannot be used, with the reason in *why.
std::string received_folder(std::string* why = nullptr);

// ---- Files the user names for a send.
//
// A file leaves the machine only when the user chose it. A name without a wildcard is such a
// choice wherever the file lies, in the configuration folder too. A pattern is not: it takes the
// files of its folder unseen, so it never takes those of the folders the program reads its own
// files from (setups, connection lists, keyboards, buttons, recorded scripts, certificates).

// True when the name holds a wildcard ("*", "?" or "["): it stands for the files it matches.
bool is_file_pattern(const std::string& name);

// Empty when a send may take what the name stands for. For a pattern that matches files of the
// configuration folder or the current folder (its folder is the part up to its last "/", else
// the current folder, reached through any link or ".."): why nothing is sent, naming the folder
// and asking the user to choose the files by their names.
std::string send_pattern_refusal(const std::string& name);

// ---- Files the user names for a capture.

// Opens a capture file the user named (appending or replacing): never through a link, never a
// file named "*" or a folder (a device the user names is written as it is). -1 with the reason
// in *why.
int open_capture_file(const char* path, bool append, std::string* why);
