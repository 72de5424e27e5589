#include "wiring/hp_wiring.h"

#include "comm/session.h"
#include "display/display_hooks.h"
#include "emulations/emulations_hooks.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_keyboard.h"
#include "emulations/hp_link.h"
#include "emulations/hp_memory.h"
#include "emulations/hp_modes.h"
#include "emulations/hp_parser.h"
#include "emulations/hp_push.h"
#include "emulations/hp_transmit.h"
#include "engine/engine_hooks.h"
#include "engine/typing_order.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

void install_hp_hooks() {
    // Typing order, which the field code of several classes walks.
    hook::ibm_next_position.install([](int* row, int* col, int* wrapped) {
        const int offset = ibm_next_position(*row, *col);
        *row = typing_position().row;
        *col = typing_position().col;
        *wrapped = typing_position().wrapped ? 1 : 0;
        return offset;
    });
    hook::hp_host_char.install(&hp_host_char);
    hook::hp_line_feed.install(&hp_line_feed);
    hook::hp_end_of_block.install(&hp_flush_memory);
    hook::hp_reset.install(&hp_reset);
    hook::hp_mode_key_changed.install(&hp_mode_key_changed);
    hook::hp_field_left_edge.install(&hp_field_left_edge);
    hook::hp_next_unprotected_field.install(&hp_next_unprotected_field);
    hook::hp_pass_protected_field.install(&hp_pass_protected_field);
    hook::hp_cell_decoration.install(&hp_cell_decoration);
    hook::hp_reverse_entry.install([] { return hp_reverse_entry_flag() != 0; });
    hook::hp_key.install(&hp_key);
    hook::nsvt_signal.install(
        [](int value) { return session_nsvt_signal(get_current_session(), value); });
    hook::hp_leave_block_mode.install([] { hp_link().leave_block_mode(); });
    hook::hp_set_push_mode.install([](bool on) { hp_link().set_push_mode(on); });
    hook::hp_roll_up.install([] { hp_roll_up(false, 1); });
    hook::hp_roll_down.install([] { hp_roll_down(1); });
    hook::hp_next_page.install(&hp_next_page);
    hook::hp_previous_page.install(&hp_previous_page);
    hook::hp_show_softkeys.install(&hp_show_softkeys);
    hook::hp_save_softkeys.install(&hp_save_softkeys);
    hook::hp_softkey_menu_locked.install(&hp_softkey_menu_locked);
}
