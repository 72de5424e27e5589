// The shared session table: one block of System V shared memory through which the running
// instances of the program on this machine find each other. Each instance holds one of 26 slots
// (its process id, a printer flag, its session name and window title); EHLLAPI clients in other
// processes call an instance through the request blocks; a sibling brings an instance forward
// through its request flag; and the last window placement lets a new instance open near it.
//
// The byte layout is a format shared with other processes and with EHLLAPI clients. The table
// belongs to one user: it is created readable and writable by its owner only, and a segment of
// another owner, or one that others may open, is never used (the instance then works alone on
// private memory). Slots are claimed with an atomic compare-and-swap of their process id, so
// instances starting together never share one. Attaching and the last detach are serialised by
// a semaphore of the same key, so an instance starting while the last one leaves never ends up
// on a segment that is already on its way out.
//
// This file also builds the title texts of the session: the session title, the product title and
// the main window's title with its slot letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/session_limits.h"

struct Session;

constexpr int SESSION_TABLE_KEY = 57568;
constexpr int SESSION_TABLE_SIZE = 253068;
constexpr int SLOT_NAME_SIZE = 32;
constexpr int SLOT_NAME_MAX = 30;
constexpr int SLOT_TITLE_SIZE = 64;
constexpr int SLOT_TITLE_MAX = 63;
constexpr int EHLLAPI_BLOCK_WORDS = 2403;

// A request block's target word while a client fills the block in: no instance serves it. A
// client may claim with minus its own process id instead, which names it from the first moment.
// While an instance writes a reply the target word holds this value as well, so that the client
// can no longer withdraw the request under it.
constexpr int REQUEST_CLAIMED = -1;

// Request flag values.
constexpr int REQUEST_NONE = 0;
constexpr int REQUEST_BRING_FORWARD = 1;

// Capacity of the session title that update_session_title builds.
constexpr int SESSION_TITLE_CAPACITY = 1024;
// The session title's share of the window title, in bytes.
constexpr int WINDOW_TITLE_SESSION_MAX = 160;
// The longest product title, terminator not counted ("Melvoro", the registered sign, the web
// launch name and the edition).
constexpr int PRODUCT_TITLE_MAX = 40;

struct SessionSlot {
    int32_t pid;     // 0: free
    int32_t status;  // 1: a printer session
    char name[SLOT_NAME_SIZE];
    char title[SLOT_TITLE_SIZE];
};

// An EHLLAPI request and its reply; the EHLLAPI server gives the words their meaning.
struct EhllapiRequestBlock {
    int32_t words[EHLLAPI_BLOCK_WORDS];
};

struct SessionTable {
    int32_t placement_valid;
    int32_t window_left;
    int32_t window_top;
    int32_t window_right;
    int32_t window_bottom;
    int32_t window_maximized;
    // The process id of the client that wrote each request block, 0 when it named none: the
    // serving instance drops a waiting request whose client has ended and frees its block, and a
    // named client keeps its block after the answer until it has read the reply.
    int32_t request_clients[SESSION_SLOT_COUNT];
    uint8_t reserved[104];
    EhllapiRequestBlock request_blocks[SESSION_SLOT_COUNT];
    SessionSlot sessions[SESSION_SLOT_COUNT];  // "slots" is a toolkit macro
    int32_t request_flags[SESSION_SLOT_COUNT];
    int32_t request_targets[SESSION_SLOT_COUNT];
    int32_t trailer[3];  // -1, -1, 0
};

// ---- Attachment and placement.

// Attaches the table of this user, creating it when there is none; without shared memory the
// instance works on private memory of the same layout. Always 1.
int shm_attach_session_table();
int attach_session_table();
// Why the key's segment was refused (another user's, open to others, or too small for the
// table), leaving EHLLAPI without a table; nullptr when it was not.
const char* shm_table_refusal();
// Says once, in the status line and on the error output, that EHLLAPI is unavailable and why.
void report_session_table_refusal();
// Detaches; the last process attached removes the segment.
void shm_detach_session_table();
void detach_session_table();
// True while attached to a shared segment (not private memory).
bool shm_table_is_shared();
// The key of the table: SESSION_TABLE_KEY unless a test chose its own (0 puts it back). Only
// while detached.
void shm_set_session_table_key(int key);
int shm_get_session_table_key();

// The stored placement; a table that never had one gives an all-zero rectangle and marks the
// placement valid. Nothing without a table.
void shm_get_window_placement(PlacementRect* rect, bool* maximized);
void shm_set_window_placement(const PlacementRect* rect, bool maximized);

// ---- Slots. A slot index outside 0..25 gives the neutral result.

// Takes the wanted slot (or, with -1, the first slot from 0 up) when it is free, held by the
// same process id, or held by a process that no longer exists: it gets the process id, an empty
// name and the status (low 8 bits). The slot index, or -1.
int shm_claim_slot(int pid, int wanted, int status);
// True when some slot is free or held by a process that no longer exists, or without a table.
bool has_free_session_slot();
// How many slots hold a process that exists (this instance's own slot included).
int signal_all_sessions();
int shm_get_slot_pid(int slot);
int shm_find_slot_by_pid(int pid);
void shm_clear_slot(int slot);
int shm_get_slot_status(int slot);
void shm_set_slot_status(int slot, int status);
// Copies the name (at most SLOT_NAME_MAX bytes) into buffer, terminated; "" without a table.
void shm_get_slot_name(int slot, char* buffer, std::size_t size);
template <std::size_t N>
inline void shm_get_slot_name(int slot, char (&buffer)[N]) {
    shm_get_slot_name(slot, buffer, N);
}
// Stores the name, cut to SLOT_NAME_MAX bytes between characters, as both name and title.
void shm_set_slot_name(int slot, const char* name);
void shm_get_slot_title(int slot, char* buffer, std::size_t size);
template <std::size_t N>
inline void shm_get_slot_title(int slot, char (&buffer)[N]) {
    shm_get_slot_title(slot, buffer, N);
}
// Stores the title, cut to SLOT_TITLE_MAX bytes between characters, when it differs.
void shm_set_slot_title(int slot, const char* title);
int get_session_slot_count();

// ---- Requests.

EhllapiRequestBlock* shm_get_request_block(int block);
int shm_get_request_flag(int slot);
void shm_set_request_flag(int slot, int value);
void shm_clear_request_flag(int slot);
int shm_get_request_target(int block);
void shm_set_request_target(int block, int pid);
void shm_clear_request_target(int block);
// The client of a block (its process id, 0 when none was named). A client that waits for its
// reply is gone when it named itself and has ended: its process no longer exists, or it is a
// zombie its parent has not reaped yet.
int shm_get_request_client(int block);
void shm_set_request_client(int block, int pid);
bool shm_request_client_gone(int block);
// Frees every block whose client has ended, whatever state the block is in: claimed and not yet
// addressed (the target word holds minus the client's process id, or REQUEST_CLAIMED with the
// client word naming it), addressed to an instance that has not answered yet, or answered and
// not yet read. Answers how many were freed.
int shm_free_blocks_of_ended_clients();
// The first block addressed to the process in this instance's own slot; -1 when none.
int shm_find_hllapi_request();

// A block's life: free (target 0, client 0); claimed (target minus the client's process id, or
// REQUEST_CLAIMED); addressed (target the instance's process id); being answered
// (REQUEST_CLAIMED); answered. A client that named itself in the client word keeps its block
// until it has read the reply: the answer puts minus its process id back into the target word,
// and only the client frees the block again (client word first, then the target word), or an
// instance once the client has ended. A client that named none is answered with target 0, and
// the block is free at once.
//
// Takes an addressed block for writing the reply; false when the request is no longer addressed
// to that instance (withdrawn, or freed because its client ended). Instance 0 takes a free
// block.
bool shm_begin_answer(int block, int instance);
// Hands the reply written since shm_begin_answer over to the client.
void shm_finish_answer(int block);
// Frees a block addressed to that instance whose client is gone, without answering it.
void shm_drop_request(int block, int instance);

// ---- The client's side of a request. Inline so that a client process that attached the table
// by itself (and links nothing of the program) follows the same steps.

// Claims a free block for the client self and names it there; the block, or -1 when every
// block is taken.
inline int ehllapi_claim_block(SessionTable* table, int32_t self) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        int32_t idle = 0;
        if (__atomic_compare_exchange_n(&table->request_targets[i], &idle, -self, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            __atomic_store_n(&table->request_clients[i], self, __ATOMIC_SEQ_CST);
            return i;
        }
    }
    return -1;
}

// Writes the request into the claimed block and addresses it to the instance.
inline void ehllapi_send_request(SessionTable* table, int block,
                                 const EhllapiRequestBlock& request, int32_t instance) {
    std::memcpy(&table->request_blocks[block], &request, sizeof request);
    __atomic_store_n(&table->request_targets[block], instance, __ATOMIC_SEQ_CST);
}

enum class EhllapiReplyState { Waiting, Answered, Lost };

// Where the request that self sent in the block stands. Lost: the block was taken from the
// client (it was freed as if the client had ended); its contents are then not the reply.
inline EhllapiReplyState ehllapi_reply_state(const SessionTable* table, int block, int32_t self) {
    const int32_t target = __atomic_load_n(&table->request_targets[block], __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&table->request_clients[block], __ATOMIC_SEQ_CST) != self || target == 0)
        return EhllapiReplyState::Lost;
    return target == -self ? EhllapiReplyState::Answered : EhllapiReplyState::Waiting;
}

// Frees the block of self once its reply has been read (or its request withdrawn).
inline void ehllapi_release_block(SessionTable* table, int block, int32_t self) {
    int32_t client = self;
    if (!__atomic_compare_exchange_n(&table->request_clients[block], &client, 0, false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    int32_t claimed = -self;
    __atomic_compare_exchange_n(&table->request_targets[block], &claimed, 0, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Withdraws a request that the instance has not taken up and frees the block; false when the
// instance has taken it up (it is being answered or answered: wait for the reply).
inline bool ehllapi_withdraw_request(SessionTable* table, int block, int32_t self,
                                     int32_t instance) {
    int32_t addressed = instance;
    if (!__atomic_compare_exchange_n(&table->request_targets[block], &addressed, -self, false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return false;
    ehllapi_release_block(table, block, self);
    return true;
}

// ---- Titles and the connection menu.

// The session title: the slot's session name, else the saved-connection name, else
// "<comm type> (<detail>)"; cut between characters to fit capacity bytes.
void build_session_title(Session* session, char* buffer, std::size_t capacity);
// Appends the product title to the text in buffer, cut to fit capacity bytes.
void build_product_title(char* buffer, std::size_t capacity, int registered);
// Builds the main window's title around the session title and sets it.
void set_session_window_title(Session* session, const char* session_title);
void update_session_title(Session* session);
void update_connection_menu_state(Session* session);
void refresh_session_status(Session* session);
