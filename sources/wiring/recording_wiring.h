// Installs the script recorder into the hook slots through which the keyboard, the send path,
// the host-data pump, the mouse and paste code, the connection handlers and the menus reach it;
// install_core_hooks() calls it.
#pragma once

void install_recording_hooks();
