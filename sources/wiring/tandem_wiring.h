// Installs the Tandem 6530 emulation into the hook slots through which the engine, the display
// and the mouse reach it; install_core_hooks() calls it.
#pragma once

void install_tandem_hooks();
