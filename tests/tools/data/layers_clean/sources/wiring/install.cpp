#include "engine/screen.h"
#include "settings/store.h"

void install_all() {}
