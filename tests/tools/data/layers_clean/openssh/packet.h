#pragma once

#include <openssl/evp.h>

#include "openssh/buffer.h"
