// Every program the SSH tests start (the client, ssh-keygen, ssh-agent, ssh-add) finds the user
// who runs them with a home folder of the test process's own: the client takes its home from the
// user database, not from $HOME, and would otherwise read (and make) the real ~/.ssh. sshd gets a
// database of its own from SshdPeer. Without nss_wrapper nothing changes here and SshdPeer says
// what is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "transport_support.h"

namespace {

class TestHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = make_temp_dir();
        std::vector<std::string> environment;
        std::string why;
        if (!test_user_database(dir_, dir_ + "/home", "/bin/sh", &environment, &why))
            return;
        for (const std::string& entry : environment) {
            const size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        // The sanitized client starts with the preloaded library ahead of its sanitizer's runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string();
        setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
    }
    void TearDown() override {
        if (!dir_.empty())
            remove_tree(dir_);
    }

private:
    std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const test_home = ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);

}  // namespace
