// The calls a test's hooks and stand-ins record, in the order they came, for the test to compare.
// One log per test program: each test runs in a process of its own and clears it where it needs to.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> calls;

inline void note(const std::string& text) { calls.push_back(text); }
