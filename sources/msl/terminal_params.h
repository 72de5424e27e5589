// The terminal-parameter commands of the script language ("set", "get", "toggle" and the
// assignment "name = value") and the terminal request through which script commands reach the
// window.
#pragma once

#include <cstdint>

struct ScriptInterp;

// Hands a request to the message dispatcher with the interpreter's window handle and answers
// the request's result; a request this platform does not serve answers 0.
intptr_t script_request(ScriptInterp* interp, uint32_t code, intptr_t wparam, intptr_t lparam);
intptr_t script_request_refs(ScriptInterp* interp, uint32_t code, const void* first,
                             const void* second);
intptr_t script_request_val(ScriptInterp* interp, uint32_t code, intptr_t value,
                            const void* pointer);

// A switch value: "0", "off", "false" 0; "1", "on", "true" 1; "2" or the third word (when
// given) 2. Words are compared without regard to case. -1 for anything else.
int parse_switch_word(const char* text, const char* third);

int Msl_SetCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_GetCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_ToggleCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
// "name = value": sets the script variable; the result is the stored value.
int Msl_AssignCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
