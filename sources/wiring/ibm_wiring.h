// Installs the IBM 3270 emulation into the hook slots through which the engine, the connection
// and the display reach it; install_core_hooks() calls it.
#pragma once

void install_ibm_hooks();
// Printer sessions, transparent printing, the host's PC commands and IND$FILE.
void install_ibm_service_hooks();
