#pragma once

#include "settings/store.h"

int engine_value();
