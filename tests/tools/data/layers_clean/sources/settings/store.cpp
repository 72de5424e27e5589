#include "settings/store.h"

#include <cstdint>

int store_value() { return 1; }
