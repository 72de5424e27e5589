// The message dispatcher: the one synchronous entry through which the terminal engine, the
// connection layer and the script language reach the window. A caller posts a numbered message
// with a word and a long parameter and gets the answer back at once, on the GUI thread; nothing
// is queued. Three codes carry connection events; codes above 3840 are requests.
//
// Parameters and results are pointer-sized: the long parameter is a number or a pointer to the
// caller's text or record (the caller keeps ownership), and one request answers a new buffer.
//
// The dispatcher is a registry: every request that this process carries out has a handler, and
// a module may register its own (register_request_handler). A code without a handler is
// accepted and answers 0 with no effect; that is the rule for everything this platform does not
// carry out.
#pragma once

#include <cstdint>

#include "display/key_codes.h"
#include "engine/sys_messages.h"

// A request's handler: the window handle as the caller gave it, the two parameters.
using RequestHandler = intptr_t (*)(const void* window, intptr_t wparam, intptr_t lparam);

// Keys that requests name: a key index is key + 512 x shift state; keys above KEY_NUMBER_MAX
// (display/key_codes.h) lie outside the key tables.

// ---- Entry points.

// Runs the message at once and answers its result. Codes 1101 to 1103 are connection events
// (answer 0); codes above 3840 go to sys_handle_request; every other code answers 0.
intptr_t sys_send_message(const void* window, SysMessageCode code, intptr_t wparam,
                          intptr_t lparam);
// Carries out one request; a code without a handler answers 0 and changes nothing.
intptr_t sys_handle_request(const void* window, SysMessageCode code, intptr_t wparam,
                            intptr_t lparam);

// Installs fn (null removes the handler) for a connection event (1101 to 1103) or a request
// (3841 to 4033); false, with nothing changed, for any other code. The process starts with a
// handler for every request it carries out; a process reset puts those back.
bool register_request_handler(SysMessageCode code, RequestHandler fn);
// The installed handler, or null.
RequestHandler get_request_handler(SysMessageCode code);
