#include "transfer/transfer_link.h"

#include <ctime>

#include "comm/session.h"
#include "engine/host_io.h"
#include "settings/connection_params.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

class SessionTransferLink final : public TransferLink {
public:
    int write(const uint8_t* data, int length) override {
        Session* session = get_current_session();
        if (!session || !is_session_connected(session))
            return -1;
        return session_transfer_write(session, data, length, WRITE_NO_NUL_AFTER_CR);
    }
    int write_typed(const uint8_t* data, int length) override {
        Session* session = get_current_session();
        return session ? session_transfer_write(session, data, length, 0) : -1;
    }
    bool connected() override { return is_session_connected(get_current_session()); }
    bool holds_data_in_flight() override {
        Session* session = get_current_session();
        return session && get_session_param(session, CP_COMM_TYPE) != COMM_COM;
    }
    void wait_readable(int timeout_ms) override {
        session_wait_readable(get_current_session(), timeout_ms);
    }
    void begin_binary() override {
        if (Session* session = get_current_session())
            session_begin_binary_transfer(session);
    }
    void end_binary() override {
        if (Session* session = get_current_session())
            session_end_binary_transfer(session);
    }
};

SessionTransferLink session_link;
TransferLink* installed = nullptr;

void reset_link() { installed = nullptr; }
const ProcessStateReset reset_transfer_link{&reset_link};

}  // namespace

int TransferLink::read_host(uint8_t* buffer, int limit) {
    HostIo* io = host_io();
    if (!io)
        return -1;
    int mark = RECORD_MARK_NONE;
    const int n = io->read(buffer, limit, &mark);
    // A mark of the host's flush read here falls among the engine's own bytes; it is not left
    // to be taken for one that comes later.
    if (io->take_data_mark())
        host_flushed_ = true;
    if (n >= 0)
        return n;
    // A lost transport answers -1 - errno; the IBM events below that carry no bytes.
    return n >= HOST_READ_LAST_ERROR ? -1 : 0;
}

void TransferLink::wait_readable(int) {
    const timespec pause{0, 10000};
    nanosleep(&pause, nullptr);
}

TransferLink& transfer_link() { return installed ? *installed : session_link; }

void set_transfer_link(TransferLink* link) { installed = link; }
