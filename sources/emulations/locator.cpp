#include "emulations/locator.h"

#include <cstdio>

#include "emulations/ansi_reports.h"
#include "engine/seq_params.h"
#include "engine/cell_metrics.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

constexpr int EVENTS_PRESSES = 1;
constexpr int EVENTS_RELEASES = 3;
constexpr int EVENTS_NONE = 5;
constexpr int EVENTS_ALL = 6;

LocatorState st;

void reset_locator_state() { st = LocatorState{}; }
const ProcessStateReset reset_locator{&reset_locator_state};

bool reporting_class() {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    return cls == 2 || cls == 3;
}

bool event_selected(int event) {
    if (st.events == EVENTS_RELEASES)
        return event == 3 || event == 7;
    if (st.events == EVENTS_PRESSES)
        return event == 2 || event == 6;
    return true;
}

bool outside_filter(int row, int col) {
    return row < st.filter[0] || col < st.filter[1] || row > st.filter[2] || col > st.filter[3];
}

}  // namespace

const LocatorState& locator_state() { return st; }

void csi_enable_locator() {
    const int n = seq_param_count();
    if (!seq_has_no_prefix() || n < 1 || n > 2)
        return;
    const int mode = seq_param_at(1);
    st.mode = mode == 1 || mode == 2 ? mode : 0;
    st.units = n == 2 && seq_param_at(2) == 1 ? 1 : 2;
    st.filter_on = 0;
}

void csi_locator_filter() {
    if (!seq_has_no_prefix() || seq_param_count() != 4)
        return;
    for (int i = 0; i < 4; ++i)
        st.filter[i] = seq_param_at(i + 1);
    st.filter_on = 1;
    st.mode = 2;
}

void csi_locator_events() {
    if (!seq_has_no_prefix() || seq_param_count() != 2)
        return;
    const int a = seq_param_at(1);
    const int b = seq_param_at(2);
    auto pair = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair(1, 3))
        st.events = EVENTS_ALL;
    else if (pair(1, 4))
        st.events = EVENTS_PRESSES;
    else if (pair(2, 3))
        st.events = EVENTS_RELEASES;
    else if (pair(2, 4))
        st.events = EVENTS_NONE;
}

// Accepted for the hosts that send them; they change nothing here.
void csi_locator_param_store() {}
void csi_locator_flag_store() {}

void set_mouse_button_state(bool on) { st.mouse_reporting_ready = on; }

bool send_locator_report(int x, int y, int event, int buttons) {
    if (!st.mouse_reporting_ready || st.mode == 0 || st.events == EVENTS_NONE ||
        !reporting_class())
        return false;
    if (!event_selected(event))
        return false;
    int row = y, col = x;
    if (st.units != 1)
        pixel_to_cell(x, y, &row, &col, 0);
    if (st.filter_on && outside_filter(row, col))
        event = LOCATOR_OUTSIDE_FILTER;
    report_begin(report_csi, 0, "&w");
    report_add_number(event);
    report_add_number(buttons);
    report_add_number(row);
    report_add_number(col);
    report_add_number(get_active_page());
    report_send();
    if (st.mode == 2) {
        st.mode = 0;
        st.filter_on = 0;
    }
    if (event != LOCATOR_OUTSIDE_FILTER) {
        char text[LOCATOR_STATUS_MAX + 1];
        std::snprintf(text, sizeof text, "mouse state: %d; mouse position: %d %d", buttons, row,
                      col);
        hook::status_set_message(text);
    }
    return true;
}
