// Stand-ins the session tests install: a count of the sessions the program was told closed (each
// passed on to the real handler) and a terminal name for the session's emulation.
#pragma once

#include <cstdint>

#include "comm/session.h"
#include "display/idle_receive.h"

inline int sessions_closed = 0;
inline intptr_t closed_reason = -1;

inline void count_session_closed(const void* window, intptr_t reason, intptr_t argument) {
    ++sessions_closed;
    closed_reason = reason;
    sys_on_session_closed(window, reason, argument);
}

inline const char* vt100_name(Session*, const char*) { return "vt100"; }
