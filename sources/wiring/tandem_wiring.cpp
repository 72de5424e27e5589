#include "wiring/tandem_wiring.h"

#include "comm/session.h"
#include "display/display_hooks.h"
#include "emulations/emulations_hooks.h"
#include "emulations/tandem.h"
#include "engine/engine_hooks.h"
#include "engine/host_io.h"
#include "settings/settings_store.h"

void install_tandem_hooks() {
    hook::tandem_host_char.install(&tandem_host_char);
    hook::tandem_reset.install(&tandem_reset);
    hook::tandem_show_status.install(&tandem_show_status);
    hook::tandem_enter_block.install(&tandem_enter_block);
    hook::tandem_enter_conversational.install(&tandem_enter_conversational);
    hook::tandem_return_to_conversational.install(&tandem_return_to_conversational);
    hook::tandem_show_state.install(&tandem_show_state);
    hook::tandem_track_last_line.install(&tandem_track_last_line);
    hook::tandem_host_eot_enq.install(&tandem_host_eot_enq);
    hook::tandem_new_line.install(&tandem_new_line);
    hook::tandem_field_flag.install(&tandem_field_flag);
    hook::tandem_is_field_start.install(&tandem_is_field_start);
    hook::tandem_field_bounds.install(&tandem_field_bounds);
    hook::tandem_spread_field_attributes.install(&tandem_spread_field_attributes);
    hook::tandem_is_protected.install(&tandem_is_protected);
    hook::tandem_key.install(&tandem_key);
    // Telnet commands and acknowledgements go out as they are: no IAC doubling, no NUL after CR.
    hook::session_write_unchanged.install([](const uint8_t* bytes, int length) {
        if (Session* session = get_current_session())
            session_write(session, bytes, length, WRITE_NO_NUL_AFTER_CR | WRITE_NO_IAC_DOUBLING);
        else
            host_io_write(bytes, length);
    });
}
