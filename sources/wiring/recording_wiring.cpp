#include "wiring/recording_wiring.h"

#include "display/display_hooks.h"
#include "emulations/emulations_hooks.h"
#include "engine/engine_hooks.h"
#include "msl/script_recording.h"
#include "settings/settings_hooks.h"

void install_recording_hooks() {
    hook::record_key.install(&record_key);
    hook::record_send_text.install(&record_send_text);
    hook::record_host_block.install(&record_note_host_block);
    hook::record_wait_system.install(&record_wait_system);
    hook::record_session_close.install(&record_session_close);
    hook::record_paste.install(&record_paste);
    hook::record_cursor.install(&record_cursor);
    hook::record_toggle.install(&record_toggle);
    hook::record_play.install(&record_play);
}
