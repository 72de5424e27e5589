#include "settings/store.h"

#include <cstdint>

#include "engine/screen.h"

int store_value() { return engine_value() - 1; }
