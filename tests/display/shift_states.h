// The keyboard's shift states, as the key tables number them.
#pragma once

constexpr int S0 = 0, SH = 1, CT = 2, SC = 3, AL = 4, SA = 5, CA = 6, SCA = 7;
