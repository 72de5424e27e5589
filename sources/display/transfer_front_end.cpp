#include "display/transfer_front_end.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/clock.h"
#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "settings/host_files.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/utf8_cut.h"

namespace {

// ---- Data.

struct ProtocolNames {
    int protocol;
    const char* type;  // the "Transfer Type" text
    const char* tag;   // the status-line name
};
constexpr ProtocolNames kProtocols[] = {
    {TRANSFER_XMODEM, "Xmodem", "XMODEM"},
    {TRANSFER_YMODEM, "Ymodem", "YMODEM"},
    {TRANSFER_KERMIT, "Kermit", "KERMIT"},
    {TRANSFER_ZMODEM, "Zmodem", "ZMODEM"},
    {TRANSFER_INDFILE, "IND$FILE", "IND$FILE"},
};

constexpr const char* kReceiveText = "Receive File";
constexpr const char* kSendText = "Send File";
constexpr const char* kEndText = "End of %s file transfer";
constexpr const char* kFailedText = "%s file transfer failed";
constexpr const char* kSkippedEndText = "%s file transfer";
constexpr const char* kBusyText = "A file transfer is already running";

constexpr Term_Mode_Type kModeHoldScreen = TM_SCROLL_LOCK;

struct FrontEndState {
    int protocol = TRANSFER_KERMIT;         // of the transfer started last
    int dialog_protocol = TRANSFER_KERMIT;  // chosen in the last dialog
    bool running = false;
    int result = 0;
    TransferRequest request;
    std::string file;  // the name in use
};
FrontEndState state;

// The progress shown: the file name and the five numbers, -1 when unknown.
struct ProgressCache {
    std::string file;
    bool file_known = false;
    int64_t files = -1, block = -1, size = -1, bytes = -1, errors = -1;
    int64_t started_ms = 0;
};
ProgressCache progress;

void reset_front_end() {
    state = FrontEndState{};
    progress = ProgressCache{};
}

const ProcessStateReset reset_transfer_front_end{&reset_front_end};

const ProtocolNames* names_of(int protocol) {
    for (const ProtocolNames& p : kProtocols)
        if (p.protocol == protocol)
            return &p;
    return nullptr;
}

// The end notice. A receive with files that did not arrive never ends in the words of a
// success: it names each of them with its reason; where received files went is said too.
void show_end(const char* tag, bool ok, const char* reason = nullptr,
              const char* missing = nullptr, const char* place = nullptr) {
    const bool all_came = !missing || !*missing;
    // The protocol goes into the notice's own words before anything else is added: a reason or
    // a file name may hold a "%s" of its own.
    std::string text = trFillIn(!ok ? kFailedText : all_came ? kEndText : kSkippedEndText, tag, "");
    std::string said;
    for (const char* part : {ok ? nullptr : reason, missing, place})
        if (part && *part)
            said += (said.empty() ? "" : "; ") + std::string(part);
    if (!said.empty())
        text = text + ": " + said;
    status_set_message(text.c_str());
    // A list of files that did not arrive too long for the status line is shown whole; so is a
    // failure, whose reason names the file and what the system said (without waiting: the
    // status line has said that it failed).
    if (text.size() > static_cast<size_t>(STATUS_MESSAGE_MAX)) {
        if (!all_came)
            notice_box(text.c_str());
        else if (!ok)
            notice_without_wait(text.c_str());
    }
}

std::string status_text(const char* tag, bool receive) {
    return std::string(tag) + ": " + trToBuffer(receive ? kReceiveText : kSendText);
}

void set_field(int field, const std::string& text) {
    window_bridge().set_transfer_field(field, text.c_str());
}

std::string number(int64_t value) { return std::to_string(value); }

// The part of a path after its last "/", "\" or ":".
const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

}  // namespace

const char* sys_start_file_transfer(const void*, int protocol, const char* file, bool receive) {
    state.result = 0;
    if (state.running) {
        error_box(trToBuffer(kBusyText));
        return nullptr;
    }
    TransferRequest& request = state.request;
    if (file) {
        state.protocol = protocol;
        state.file = file;
    } else {
        TransferRequest asked;
        asked.receive = receive;
        asked.protocol = state.dialog_protocol;
        // The next receive dialog shows the Kermit GET of the last one.
        asked.use_get = request.use_get;
        std::memcpy(asked.host_file, request.host_file, sizeof asked.host_file);
        if (!window_bridge().ask_transfer_file(asked))
            return nullptr;
        request = asked;
        state.dialog_protocol = request.protocol;
        state.protocol = request.protocol;
        state.file = request.file;
    }
    if (state.protocol == TRANSFER_ASCII || state.protocol == TRANSFER_BINARY) {
        state.result = 1;
        return state.file.c_str();
    }
    const ProtocolNames* names = names_of(state.protocol);
    if (!names || state.protocol == TRANSFER_INDFILE)
        return nullptr;
    // Refused before anything reaches the host: a receiver waiting there keeps waiting for the
    // files the user then chooses.
    const std::string refusal = receive ? std::string() : send_pattern_refusal(state.file);
    if (!refusal.empty()) {
        show_end(names->tag, false, refusal.c_str());
        return nullptr;
    }
    const std::string title = status_text(names->tag, receive);
    status_set_message(title.c_str());
    const bool kermit = state.protocol == TRANSFER_KERMIT;
    if (!kermit)
        set_term_mode(kModeHoldScreen);
    window_bridge().open_transfer_status(title.c_str(), trToBuffer(names->type));
    sys_reset_transfer_progress();
    state.running = true;
    const char* name = state.file.c_str();
    if (kermit) {
        const bool use_get = receive && !file && request.use_get && request.host_file[0];
        if (!receive)
            state.result = hook::kermit_send_file(name);
        else if (use_get)
            state.result = hook::kermit_get_file(name, request.host_file);
        else
            state.result = hook::kermit_receive_file(name);
        // A Kermit transfer goes on with the host data and ends through the end notice, which
        // the engine may already have given for a start that failed.
        if (!state.result && state.running) {
            state.running = false;
            window_bridge().close_transfer_status();
            show_end(names->tag, false);
        }
        return nullptr;
    }
    state.result = receive ? hook::zm_start_receive(state.protocol, name, 0)
                           : hook::zm_start_send(state.protocol, name);
    state.running = false;
    window_bridge().close_transfer_status();
    reset_term_mode(kModeHoldScreen);
    const std::string error = state.result ? "" : hook::zm_last_error();
    const std::string missing = receive ? hook::zm_skip_note() : "";
    const std::string place = receive ? hook::zm_place_note() : "";
    show_end(names->tag, state.result != 0, error.c_str(), missing.c_str(), place.c_str());
    return nullptr;
}

int sys_last_transfer_result() { return state.result; }

int sys_get_transfer_protocol() { return state.protocol; }

int sys_start_indfile_transfer(const void*, int receive, int option) {
    if (state.running) {
        error_box(trToBuffer(kBusyText));
        return 0;
    }
    const std::string title = status_text("IND$FILE", receive != 0);
    status_set_message(title.c_str());
    state.protocol = TRANSFER_INDFILE;
    window_bridge().open_transfer_status(title.c_str(), "IND$FILE");
    sys_reset_transfer_progress();
    state.running = true;
    state.result = hook::indfile_start(receive, option);
    // A start that failed has given its own end notice, naming why.
    if (!state.result && state.running)
        sys_end_transfer_notice(false);
    return state.result;
}

void sys_end_transfer_notice(bool ok, const char* reason, const char* missing,
                             const char* place) {
    state.running = false;
    show_end(state.protocol == TRANSFER_KERMIT ? "KERMIT" : "IND$FILE", ok, reason, missing, place);
    window_bridge().close_transfer_status();
}

void sys_abort_transfer() {
    switch (state.protocol) {
        case TRANSFER_XMODEM:
        case TRANSFER_YMODEM:
        case TRANSFER_ZMODEM:
            hook::zm_request_abort();
            break;
        case TRANSFER_KERMIT:
            hook::kermit_abort();
            break;
        case TRANSFER_INDFILE:
            hook::indfile_finish();
            break;
        case TRANSFER_ASCII:
        case TRANSFER_BINARY:
            hook::ascii_send_stop();
            break;
        default:
            break;
    }
}

void sys_update_transfer_progress(const void*, const char* file, int64_t block, int64_t size,
                                  int64_t bytes, int64_t errors, int64_t files) {
    if (!window_bridge().is_transfer_status_shown())
        return;
    const std::string name = base_name(file ? file : "");
    if (!progress.file_known || name != progress.file) {
        progress.file = name;
        progress.file_known = true;
        progress.started_ms = clock_now_ms();
        set_field(TRANSFER_FIELD_FILE_NAME, name);
    }
    if (files != progress.files) {
        progress.files = files;
        set_field(TRANSFER_FIELD_FILE_COUNT, number(files));
    }
    if (block != progress.block) {
        progress.block = block;
        set_field(TRANSFER_FIELD_BLOCK, number(block));
    }
    if (size != progress.size) {
        progress.size = size;
        set_field(TRANSFER_FIELD_SIZE, size < 1 ? "?" : number(size));
    }
    if (bytes != progress.bytes) {
        progress.bytes = bytes;
        set_field(TRANSFER_FIELD_BYTES, number(bytes));
        if (bytes >= 0) {
            // From milliseconds: whole seconds would show 0 for all of the first second.
            const int64_t ms = clock_now_ms() - progress.started_ms;
            const int64_t rate =
                ms <= 0 ? 0 : bytes > INT64_MAX / 1000 ? bytes / ms * 1000 : bytes * 1000 / ms;
            set_field(TRANSFER_FIELD_RATE, number(rate));
            if (size < 1) {
                set_field(TRANSFER_FIELD_PERCENT, "?");
            } else {
                // 64-bit: a byte count times 100 overflows 32 bits from 21 MB on.
                int64_t percent = bytes > INT64_MAX / 100 ? 100 : bytes * 100 / size;
                if (percent > 100)
                    percent = 100;
                set_field(TRANSFER_FIELD_PERCENT, number(percent) + "%");
            }
        }
    }
    if (errors != progress.errors) {
        progress.errors = errors;
        set_field(TRANSFER_FIELD_ERRORS, number(errors));
    }
}

void sys_reset_transfer_progress() { progress = ProgressCache{}; }

bool sys_transfer_running() { return state.running; }
