#include "engine/screen.h"

#include "unicode/unicode.h"

int engine_value() { return store_value() + 1; }
