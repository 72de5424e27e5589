#include "comm/aux_devices.h"

#include <new>

#include "settings/connection_params.h"
#include "comm/serial_port.h"
#include "comm/session.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"

namespace {

constexpr Term_Mode_Type mode_aux_close_rule = 328;
constexpr int close_keep_open = 0;
constexpr int close_at_once = 1;

AuxDevice* devices[2] = {nullptr, nullptr};

AuxDevice* device_at(int i) {
    if (!devices[i])
        devices[i] = new (std::nothrow) AuxDevice();
    return devices[i];
}

void delete_device(int i) {
    AuxDevice* device = devices[i];
    if (!device)
        return;
    aux_close_if_idle(device, true);
    if (Session* session = device->session) {
        device->session = nullptr;
        if (session->serial_port) {
            serial_free(session, session->serial_port);
            session->serial_port = nullptr;
        }
        session_destroy(session);
    }
    delete device;
    devices[i] = nullptr;
}

void delete_devices() {
    delete_device(0);
    delete_device(1);
}

const ProcessStateReset reset_aux{&delete_devices};

SerialPort* port_of(AuxDevice* device) {
    return device && device->session ? device->session->serial_port : nullptr;
}

}  // namespace

AuxDevice* get_aux_device1() { return device_at(0); }

AuxDevice* get_aux_device2() { return device_at(1); }

Session* get_aux1_session() { return aux_get_session(get_aux_device1()); }

Session* get_aux2_session() { return aux_get_session(get_aux_device2()); }

Session* aux_get_session(AuxDevice* device) {
    if (!device)
        return nullptr;
    if (!device->session) {
        device->session = session_create(sys_get_window_handle(), get_edition_code(), "", 0);
        if (!device->session) {
            error_box(AUX_ALLOC_ERROR);
            return nullptr;
        }
        set_session_param(device->session, CP_COMM_TYPE, COMM_COM);
    }
    return device->session;
}

bool aux_has_session(AuxDevice* device) { return device && device->session; }

bool aux_is_connected(AuxDevice* device) {
    return device && device->session && is_session_connected(device->session);
}

bool aux_read_enabled(AuxDevice* device) { return device && device->read_enabled; }

bool aux_write_enabled(AuxDevice* device) { return device && device->write_enabled; }

bool aux_open(AuxDevice* device) {
    Session* session = aux_get_session(device);
    if (!session)
        return false;
    // A port left open (close rule 0) is used again; opening it twice would lose a descriptor.
    if (is_session_connected(session) && session->serial_port)
        return true;
    if (!session->serial_port) {
        // Not session_alloc_transport: that takes over the main session's parked serial line.
        session->serial_port = serial_alloc();
        if (!session->serial_port)
            return false;
    }
    if (!serial_open(session, session->serial_port, 0))
        return false;
    session_set_connected(session, true);
    return true;
}

void aux_close_if_idle(AuxDevice* device, bool final) {
    if (!aux_is_connected(device))
        return;
    Session* session = device->session;
    const int rule = get_term_mode(mode_aux_close_rule);
    if (rule == close_keep_open && !final)
        return;
    if (rule != close_at_once)
        serial_drain(session, session->serial_port);
    serial_close(session, session->serial_port);
    session_set_connected(session, false);
}

bool aux_enable_read(AuxDevice* device) {
    if (!device)
        return false;
    if (device->read_enabled)
        return true;
    if (!device->write_enabled && !aux_open(device))
        return false;
    device->read_enabled = true;
    return true;
}

bool aux_enable_write(AuxDevice* device) {
    if (!device)
        return false;
    if (device->write_enabled)
        return true;
    if (!device->read_enabled && !aux_open(device))
        return false;
    device->write_enabled = true;
    return true;
}

void aux_disable_read(AuxDevice* device) {
    if (!device)
        return;
    device->read_enabled = false;
    if (!device->write_enabled)
        aux_close_if_idle(device, false);
}

void aux_disable_write(AuxDevice* device) {
    if (!device)
        return;
    device->write_enabled = false;
    if (!device->read_enabled)
        aux_close_if_idle(device, false);
}

int aux_read(AuxDevice* device, uint8_t* buffer, int size) {
    if (!aux_read_enabled(device) || !aux_is_connected(device))
        return 0;
    return serial_read(device->session, port_of(device), buffer, size);
}

int aux_write(AuxDevice* device, const uint8_t* bytes, int count) {
    if (!aux_write_enabled(device) || !aux_is_connected(device))
        return 0;
    const int written = serial_write(device->session, port_of(device), bytes, count);
    return written < 0 ? 0 : written;
}

void delete_aux_device1() { delete_device(0); }

void delete_aux_device2() { delete_device(1); }
