// The hook slots that the script library calls: modules that later join the program.
#pragma once

#include "settings/hooks.h"

struct ScriptInterp;

namespace hook {
// Runs a script file with its argument words ("run", name, ...) in the interpreter; answers
// the script's completion code.
extern Hook<int(ScriptInterp*, int, char**)> script_eval_file;
// Runs a text with the system's command shell and waits for it while the window keeps painting:
// 0 when it ran to its end, 1 when a stop request ended the wait (the command is left to
// finish), -1 when it could not start. An empty slot runs nothing.
extern Hook<int(const char*)> run_system_command;
// The regular-expression engine behind the interpreter's cache. compile answers null with a
// message on error; exec answers non-zero on a match and sets the message on an engine error.
extern Hook<void*(const char*, const char**)> regexp_engine_compile;
extern Hook<int(void*, const char*, const char**)> regexp_engine_exec;
extern Hook<void(void*)> regexp_engine_free;
// Whether the IND$FILE transfer last started has completed.
extern Hook<bool()> indfile_transfer_completed;
// The Script menu's recording commands show whether a recording runs or is paused.
extern Hook<void()> update_script_recording_menu;
}  // namespace hook
