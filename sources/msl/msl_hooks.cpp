/*
 * Holds the one definition behind each extern hook slot, constructed with the slot's own name as
 * text.
 */
#include "msl/msl_hooks.h"

namespace hook {
Hook<int(ScriptInterp*, int, char**)> script_eval_file{"script_eval_file"};
Hook<int(const char*)> run_system_command{"run_system_command"};
// The compiled form travels as void*, so exec and free must come from the same engine as compile.
Hook<void*(const char*, const char**)> regexp_engine_compile{"regexp_engine_compile"};
Hook<int(void*, const char*, const char**)> regexp_engine_exec{"regexp_engine_exec"};
Hook<void(void*)> regexp_engine_free{"regexp_engine_free"};
Hook<bool()> indfile_transfer_completed{"indfile_transfer_completed"};
Hook<void()> update_script_recording_menu{"update_script_recording_menu"};
}  // namespace hook
