#include "comm/session_table.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "engine/sys_messages.h"
#include "settings/window_bridge.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "settings/menu_commands.h"
#include "settings/initial_values.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"

// The layout is a format: other processes map the same bytes.
static_assert(sizeof(SessionSlot) == 104, "slot layout");
static_assert(sizeof(EhllapiRequestBlock) == 9612, "request block layout");
static_assert(sizeof(SessionTable) == SESSION_TABLE_SIZE, "table size");
static_assert(offsetof(SessionTable, window_maximized) == 20, "table layout");
static_assert(offsetof(SessionTable, request_clients) == 24, "table layout");
static_assert(offsetof(SessionTable, request_blocks) == 232, "table layout");
static_assert(offsetof(SessionTable, sessions) == 250144, "table layout");
static_assert(offsetof(SessionTable, request_flags) == 252848, "table layout");
static_assert(offsetof(SessionTable, request_targets) == 252952, "table layout");
static_assert(offsetof(SessionTable, trailer) == 253056, "table layout");

namespace {

// ---- Data.

constexpr int TABLE_MODE = 0600;
// Attempts at attaching when the lock vanished under us (the last instance removed it).
constexpr int ATTACH_ATTEMPTS = 10;


constexpr const char* PRODUCT_NAME = "Melvoro";
constexpr const char* REGISTERED_SIGN = "\xC2\xAE";  // U+00AE in UTF-8
constexpr const char* WEB_LAUNCH_NAME = " Quenmar Dravik";
constexpr const char* DESKTOP_NAME = " Sarvella";
constexpr const char* HEBREW_EDITION_NAME = " (Hebrew)";

// The semctl argument; the caller defines it on Linux.
union SemArgument {
    int value;
    struct semid_ds* status;
    unsigned short* values;
};

struct TableState {
    SessionTable* table;
    bool shared;      // attached to a segment, not private memory
    int shm_id;       // -1 when none
    int sem_id;       // the attach lock; -1 when none
    int key;          // 0: SESSION_TABLE_KEY
    const char* refusal;  // why the key's segment was not used; nullptr when it was
    bool refusal_shown;
};

TableState st{nullptr, false, -1, -1, 0, nullptr, false};

constexpr const char* REFUSED_OTHER_OWNER =
    "EHLLAPI unavailable: the session table's key is held by another user";
constexpr const char* REFUSED_OPEN_TO_OTHERS =
    "EHLLAPI unavailable: the session table's key is open to other users";
constexpr const char* REFUSED_TOO_SMALL =
    "EHLLAPI unavailable: the session table's key holds a segment too small for the table";

void release_table();

void reset_table_state() {
    release_table();
    st = TableState{nullptr, false, -1, -1, 0, nullptr, false};
}

const ProcessStateReset reset_session_table{&reset_table_state};

int table_key() { return st.key ? st.key : SESSION_TABLE_KEY; }

bool slot_ok(int slot) { return st.table && slot >= 0 && slot < SESSION_SLOT_COUNT; }

// Words that other processes write are read and written atomically.
int32_t load_word(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

void store_word(int32_t* word, int32_t value) { __atomic_store_n(word, value, __ATOMIC_SEQ_CST); }

bool swap_word(int32_t* word, int32_t* expected, int32_t value) {
    return __atomic_compare_exchange_n(word, expected, value, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// A process exists when a null signal can be sent to it; no signal is delivered. A process of
// another user exists as well. Ids of 0 or below would name process groups, never an instance.
bool process_alive(int32_t pid) {
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

// A client has ended once its process is gone or is a zombie that its parent has not reaped
// yet: a zombie still answers the signal probe, but it never reads a reply again.
bool client_ended(int32_t pid) {
    if (!process_alive(pid))
        return true;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    // The state follows the command name, which is in parentheses and may hold any byte.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ')
        return false;
    return close[2] == 'Z' || close[2] == 'X';
}

bool slot_is_free(const SessionSlot& slot) { return !process_alive(load_word(&slot.pid)); }

void init_table(SessionTable* table) {
    std::memset(table, 0, sizeof *table);
    table->trailer[0] = -1;
    table->trailer[1] = -1;
    table->trailer[2] = 0;
}

// Bounded copy of a text field that other processes write: at most max bytes, always terminated.
void copy_field(char* buffer, std::size_t size, const char* field, int max) {
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    if (!field)
        return;
    char text[SLOT_TITLE_SIZE] = {};
    int n = 0;
    while (n < max && field[n])
        ++n;
    std::memcpy(text, field, static_cast<std::size_t>(n));
    utf8_copy_cut(buffer, text, static_cast<int>(size - 1));
}

void store_field(char* field, int field_size, const char* text, int max) {
    char cut[SLOT_TITLE_SIZE] = {};
    utf8_copy_cut(cut, text, max);
    std::memcpy(field, cut, static_cast<std::size_t>(field_size));
}

// ---- The attach lock: a semaphore of the table's key, held while a process attaches or
// decides to remove the segment. Its value is 0 when free; a crashed holder's hold is undone.

bool owned_privately(const struct ipc_perm& perm) {
    return perm.uid == geteuid() && (perm.mode & 077) == 0;
}

int open_lock() {
    int id = semget(table_key(), 1, IPC_CREAT | TABLE_MODE);
    if (id < 0)
        return -1;
    struct semid_ds ds;
    SemArgument arg;
    arg.status = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0 || !owned_privately(ds.sem_perm))
        return -1;
    return id;
}

// 1 locked; 0 the lock cannot be had (work without it); -1 it was removed meanwhile.
int take_lock(int id) {
    if (id < 0)
        return 0;
    struct sembuf ops[2] = {{0, 0, 0}, {0, 1, SEM_UNDO}};
    for (;;) {
        if (semop(id, ops, 2) == 0)
            return 1;
        if (errno == EINTR)
            continue;
        return errno == EIDRM || errno == EINVAL ? -1 : 0;
    }
}

void give_lock(int id) {
    if (id < 0)
        return;
    struct sembuf op = {0, -1, static_cast<short>(SEM_UNDO | IPC_NOWAIT)};
    while (semop(id, &op, 1) != 0 && errno == EINTR) {
    }
}

// The segment of the key, created for this user when there is none. -1 when there is none that
// this user alone owns.
int open_segment(bool* created) {
    *created = false;
    // Opened at any size, so that a segment too small for the table is told apart from none.
    int id = shmget(table_key(), 0, 0);
    if (id < 0 && errno == ENOENT) {
        id = shmget(table_key(), SESSION_TABLE_SIZE, IPC_CREAT | IPC_EXCL | TABLE_MODE);
        *created = id >= 0;
    }
    if (id < 0) {
        // A segment this user may not even open is another user's.
        if (errno == EACCES)
            st.refusal = REFUSED_OTHER_OWNER;
        return -1;
    }
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0)
        return -1;
    if (!owned_privately(ds.shm_perm)) {
        st.refusal = ds.shm_perm.uid != geteuid() ? REFUSED_OTHER_OWNER : REFUSED_OPEN_TO_OTHERS;
        return -1;
    }
    if (ds.shm_segsz < static_cast<size_t>(SESSION_TABLE_SIZE)) {
        st.refusal = REFUSED_TOO_SMALL;
        return -1;
    }
    return id;
}

bool attach_shared() {
    for (int attempt = 0; attempt < ATTACH_ATTEMPTS; ++attempt) {
        int lock = open_lock();
        int locked = take_lock(lock);
        if (locked < 0)
            continue;
        bool created = false;
        int id = open_segment(&created);
        void* address = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (address == reinterpret_cast<void*>(-1)) {
            if (created)
                shmctl(id, IPC_RMID, nullptr);
            // No instance of ours can use this key's segment, so none needs its lock either.
            if (locked > 0)
                semctl(lock, 0, IPC_RMID);
            return false;
        }
        st.table = static_cast<SessionTable*>(address);
        if (created)
            init_table(st.table);
        st.shared = true;
        st.shm_id = id;
        st.sem_id = locked > 0 ? lock : -1;
        if (locked > 0)
            give_lock(lock);
        return true;
    }
    return false;
}

void release_table() {
    if (!st.table)
        return;
    if (!st.shared) {
        mem_free_and_null(&st.table);
        return;
    }
    int locked = take_lock(st.sem_id);
    struct shmid_ds ds;
    bool last = shmctl(st.shm_id, IPC_STAT, &ds) == 0 && ds.shm_nattch <= 1;
    if (last) {
        shmctl(st.shm_id, IPC_RMID, nullptr);
        // Removing the lock also releases it; whoever waits on it starts over and creates a
        // new table.
        if (locked > 0)
            semctl(st.sem_id, 0, IPC_RMID);
    } else if (locked > 0) {
        give_lock(st.sem_id);
    }
    shmdt(st.table);
    st.table = nullptr;
    st.shared = false;
    st.shm_id = -1;
    st.sem_id = -1;
}

void append(std::string* text, const char* part) { *text += part ? part : ""; }

// The detail text of the session title by communication type.
std::string title_detail(Session* session) {
    std::string detail;
    switch (get_session_param(session, CP_COMM_TYPE)) {
        case COMM_TELNET:
        case COMM_NSVT:
        case COMM_BAPI:
        case COMM_RLOGIN:
        case COMM_TN3270:
        case COMM_TN5250:
            if (hook::is_session_connected(session))
                append(&detail, hook::session_get_current_host(session));
            else
                append(&detail, get_session_string(session, CS_HOST_NAME));
            break;
        case COMM_COM: {
            append(&detail, get_session_string(session, CS_SERIAL_DEVICE_NAME));
            char rate[32];
            std::snprintf(rate, sizeof rate, " - %d", get_session_param(session, CP_BAUD_RATE));
            detail += rate;
            const char* phone = get_session_string(session, CS_PHONE_NUMBER);
            if (phone && *phone) {
                detail += " - ";
                detail += phone;
            }
            break;
        }
        case COMM_LAT:
        case COMM_SUPERLAT:
        case 9:
            append(&detail, get_session_string(session, CS_SERVICE_NAME));
            break;
        case COMM_CTERM:
            append(&detail, get_session_string(session, CS_NODE_NAME));
            break;
        case COMM_MSSNA:
        case COMM_NWSAA_IPX:
        case COMM_NWSAA_TCPIP:
            append(&detail, get_session_string(session, CS_LU_NAME));
            break;
        case COMM_APPC:
        case COMM_WINAPPC:
            append(&detail, get_session_string(session, CS_LU_ALIAS));
            break;
        default:
            break;
    }
    return detail;
}

void copy_cut(char* buffer, std::size_t capacity, const std::string& text) {
    if (buffer && capacity > 0)
        utf8_copy_cut(buffer, text.c_str(), static_cast<int>(capacity - 1));
}

}  // namespace

// ---- Attachment and placement.

int shm_attach_session_table() {
    if (st.table)
        return 1;
    st.refusal = nullptr;
    st.refusal_shown = false;
    if (!attach_shared()) {
        st.table = static_cast<SessionTable*>(mem_alloc(SESSION_TABLE_SIZE));
        if (st.table)
            init_table(st.table);
        st.shared = false;
    }
    return 1;
}

int attach_session_table() { return shm_attach_session_table(); }

const char* shm_table_refusal() { return st.refusal; }

void report_session_table_refusal() {
    if (!st.refusal || st.refusal_shown)
        return;
    st.refusal_shown = true;
    hook::status_set_message(st.refusal);
    std::fprintf(stderr, "melvoro: %s\n", st.refusal);
}

void shm_detach_session_table() { release_table(); }

void detach_session_table() { shm_detach_session_table(); }

bool shm_table_is_shared() { return st.table && st.shared; }

void shm_set_session_table_key(int key) {
    if (!st.table)
        st.key = key;
}

int shm_get_session_table_key() { return table_key(); }

void shm_get_window_placement(PlacementRect* rect, bool* maximized) {
    if (!st.table)
        return;
    SessionTable* t = st.table;
    if (!t->placement_valid) {
        t->window_left = t->window_top = t->window_right = t->window_bottom = 0;
        t->window_maximized = 0;
        t->placement_valid = 1;
    }
    if (rect)
        *rect = PlacementRect{t->window_left, t->window_top, t->window_right, t->window_bottom};
    if (maximized)
        *maximized = t->window_maximized != 0;
}

void shm_set_window_placement(const PlacementRect* rect, bool maximized) {
    if (!st.table || !rect)
        return;
    st.table->window_left = rect->left;
    st.table->window_top = rect->top;
    st.table->window_right = rect->right;
    st.table->window_bottom = rect->bottom;
    st.table->window_maximized = maximized ? 1 : 0;
    st.table->placement_valid = 1;
}

// ---- Slots.

int shm_claim_slot(int pid, int wanted, int status) {
    if (!st.table || pid <= 0 || wanted >= SESSION_SLOT_COUNT)
        return -1;
    int first = wanted >= 0 ? wanted : 0;
    int last = wanted >= 0 ? wanted : SESSION_SLOT_COUNT - 1;
    for (int i = first; i <= last; ++i) {
        SessionSlot& slot = st.table->sessions[i];
        int32_t held = load_word(&slot.pid);
        bool taken = false;
        for (;;) {
            if (held == pid) {
                taken = true;
                break;
            }
            if (process_alive(held))
                break;
            // Only one of several instances that saw the slot free gets it.
            if (swap_word(&slot.pid, &held, pid)) {
                taken = true;
                break;
            }
        }
        if (!taken)
            continue;
        slot.status = status & 0xFF;
        store_field(slot.name, SLOT_NAME_SIZE, "", SLOT_NAME_MAX);
        return i;
    }
    return -1;
}

bool has_free_session_slot() {
    if (!st.table)
        return true;
    for (const SessionSlot& slot : st.table->sessions)
        if (slot_is_free(slot))
            return true;
    return false;
}

int signal_all_sessions() {
    if (!st.table)
        return 0;
    int alive = 0;
    for (const SessionSlot& slot : st.table->sessions)
        if (process_alive(load_word(&slot.pid)))
            ++alive;
    return alive;
}

int shm_get_slot_pid(int slot) {
    return slot_ok(slot) ? load_word(&st.table->sessions[slot].pid) : 0;
}

int shm_find_slot_by_pid(int pid) {
    if (!st.table || pid == 0)
        return -1;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        if (load_word(&st.table->sessions[i].pid) == pid)
            return i;
    return -1;
}

void shm_clear_slot(int slot) {
    if (slot_ok(slot))
        store_word(&st.table->sessions[slot].pid, 0);
}

int shm_get_slot_status(int slot) { return slot_ok(slot) ? st.table->sessions[slot].status : 0; }

void shm_set_slot_status(int slot, int status) {
    if (slot_ok(slot) && st.table->sessions[slot].status != status)
        st.table->sessions[slot].status = status;
}

void shm_get_slot_name(int slot, char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    if (slot_ok(slot))
        copy_field(buffer, size, st.table->sessions[slot].name, SLOT_NAME_MAX);
}

void shm_set_slot_name(int slot, const char* name) {
    if (!slot_ok(slot))
        return;
    SessionSlot& s = st.table->sessions[slot];
    store_field(s.name, SLOT_NAME_SIZE, name, SLOT_NAME_MAX);
    store_field(s.title, SLOT_TITLE_SIZE, name, SLOT_NAME_MAX);
}

void shm_get_slot_title(int slot, char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    if (slot_ok(slot))
        copy_field(buffer, size, st.table->sessions[slot].title, SLOT_TITLE_MAX);
}

void shm_set_slot_title(int slot, const char* title) {
    if (!slot_ok(slot))
        return;
    char cut[SLOT_TITLE_SIZE] = {};
    utf8_copy_cut(cut, title, SLOT_TITLE_MAX);
    char current[SLOT_TITLE_SIZE];
    shm_get_slot_title(slot, current);
    if (std::strcmp(cut, current) != 0)
        std::memcpy(st.table->sessions[slot].title, cut, SLOT_TITLE_SIZE);
}

int get_session_slot_count() { return SESSION_SLOT_COUNT; }

// ---- Requests.

EhllapiRequestBlock* shm_get_request_block(int block) {
    return slot_ok(block) ? &st.table->request_blocks[block] : nullptr;
}

int shm_get_request_flag(int slot) {
    return slot_ok(slot) ? load_word(&st.table->request_flags[slot]) : 0;
}

void shm_set_request_flag(int slot, int value) {
    if (slot_ok(slot))
        store_word(&st.table->request_flags[slot], value);
}

void shm_clear_request_flag(int slot) { shm_set_request_flag(slot, REQUEST_NONE); }

int shm_get_request_target(int block) {
    return slot_ok(block) ? load_word(&st.table->request_targets[block]) : 0;
}

void shm_set_request_target(int block, int pid) {
    if (slot_ok(block))
        store_word(&st.table->request_targets[block], pid);
}

void shm_clear_request_target(int block) { shm_set_request_target(block, 0); }

int shm_get_request_client(int block) {
    return slot_ok(block) ? load_word(&st.table->request_clients[block]) : 0;
}

void shm_set_request_client(int block, int pid) {
    if (slot_ok(block))
        store_word(&st.table->request_clients[block], pid);
}

bool shm_request_client_gone(int block) {
    const int32_t client = shm_get_request_client(block);
    return client > 0 && client_ended(client);
}

int shm_free_blocks_of_ended_clients() {
    if (!st.table)
        return 0;
    int freed = 0;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        int32_t target = load_word(&st.table->request_targets[i]);
        if (target == 0)
            continue;
        int32_t client = load_word(&st.table->request_clients[i]);
        const int32_t claimant =
            target < REQUEST_CLAIMED && target != INT32_MIN ? -target : client;
        if (claimant <= 0 || !client_ended(claimant))
            continue;
        // The client word goes first, and only while it still names the ended client; the
        // target word is then freed only if nobody changed it meanwhile, so a block that another
        // instance freed and a new client claimed in between is left to that client.
        if (client != 0 && client != claimant)
            continue;
        if (client != 0 && !swap_word(&st.table->request_clients[i], &client, 0))
            continue;
        if (swap_word(&st.table->request_targets[i], &target, 0))
            ++freed;
    }
    return freed;
}

bool shm_begin_answer(int block, int instance) {
    if (!slot_ok(block) || instance < 0)
        return false;
    // An instance without a slot (0) serves a block that no client claimed, as a direct call.
    int32_t addressed = instance;
    return swap_word(&st.table->request_targets[block], &addressed, REQUEST_CLAIMED);
}

void shm_finish_answer(int block) {
    if (!slot_ok(block))
        return;
    // A client that named itself reads the reply after the target word has changed; the block
    // must stay its own until then, or a client claiming it would write over the reply.
    const int32_t client = load_word(&st.table->request_clients[block]);
    int32_t answering = REQUEST_CLAIMED;
    swap_word(&st.table->request_targets[block], &answering, client > 0 ? -client : 0);
}

void shm_drop_request(int block, int instance) {
    if (!shm_begin_answer(block, instance))
        return;
    store_word(&st.table->request_clients[block], 0);
    store_word(&st.table->request_targets[block], 0);
}

int shm_find_hllapi_request() {
    int own = hook::sys_get_session_index();
    int pid = shm_get_slot_pid(own);
    if (!st.table || pid == 0)
        return -1;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        if (load_word(&st.table->request_targets[i]) == pid)
            return i;
    return -1;
}

// ---- Titles and the connection menu.

void build_session_title(Session* session, char* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0)
        return;
    buffer[0] = 0;
    char name[SLOT_NAME_SIZE];
    shm_get_slot_name(hook::session_get_slot_index(session), name);
    if (*name) {
        copy_cut(buffer, capacity, name);
        return;
    }
    const char* entry = get_session_string(session, CS_ENTRY_NAME);
    if (entry && *entry) {
        copy_cut(buffer, capacity, entry);
        return;
    }
    const char* type = _get_param_string(get_session_param(session, CP_COMM_TYPE), comm_type_table);
    std::string title = type ? type : "";
    title += " (";
    title += title_detail(session);
    title += ")";
    copy_cut(buffer, capacity, title);
}

void build_product_title(char* buffer, std::size_t capacity, int registered) {
    if (!buffer || capacity == 0)
        return;
    std::string title = buffer;
    title += PRODUCT_NAME;
    if (registered)
        title += REGISTERED_SIGN;
    title += get_quenmar_mode() ? WEB_LAUNCH_NAME : DESKTOP_NAME;
    if (get_edition_code() == 0)
        title += HEBREW_EDITION_NAME;
    copy_cut(buffer, capacity, title);
}

void set_session_window_title(Session* session, const char* session_title) {
    int slot = hook::session_get_slot_index(session);
    char prefix[16];
    if (slot >= 0 && slot < SESSION_SLOT_COUNT)
        std::snprintf(prefix, sizeof prefix, "(%c) ", 'A' + slot);
    else
        std::snprintf(prefix, sizeof prefix, "(%d)", slot + 1);
    std::string text = prefix;
    if (session_title && *session_title) {
        shm_set_slot_title(slot, session_title);
        text += session_title;
        text.resize(static_cast<std::size_t>(utf8_cut(text.c_str(), WINDOW_TITLE_SESSION_MAX)));
        if (hook::is_session_connected(session) && !get_quenmar_mode()) {
            const char* device = hook::session_get_device_name(session);
            if (device && *device) {
                text += " [";
                text += device;
                text += "]";
            }
            text += " - ";
        } else {
            text += " : ";
        }
    }
    char product[PRODUCT_TITLE_MAX + 1] = {};
    build_product_title(product, sizeof product, 0);
    text += product;
    window_bridge().set_window_title(text.c_str());
}

void update_session_title(Session* session) {
    char title[SESSION_TITLE_CAPACITY];
    build_session_title(session, title, sizeof title);
    set_session_window_title(session, title);
}

void update_connection_menu_state(Session* session) {
    bool connected = hook::is_session_connected(session);
    bool serial = get_session_param(session, CP_COMM_TYPE) == COMM_COM;
    hook::sys_enable_menu_item(CMD_CONNECT_DIALOG, !connected);
    hook::sys_enable_menu_item(CMD_CONNECT, !connected);
    hook::sys_enable_menu_item(CMD_DISCONNECT, connected);
    hook::sys_enable_menu_item(CMD_MODIFY_CONNECTION, connected && serial);
    hook::sys_enable_menu_item(CMD_RESET_COMMUNICATION, connected && serial);
    hook::sys_send_message(nullptr, SM_STATE_CHANGED, connected ? 1 : 0, 0);
}

void refresh_session_status(Session* session) {
    update_session_title(session);
    update_connection_menu_state(session);
}
