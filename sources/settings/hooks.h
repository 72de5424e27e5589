// Hooks: the calls that one core module makes into a module that is not linked in yet, or that
// tests want to watch. A hook is a named function slot. An empty slot does nothing and answers
// the neutral value of its result type (0, false, null); every call is counted in its slot so
// tests can see by name which hooks ran.
//
// This file holds the mechanism only. Each library declares the slots that it calls beside its
// own code, in namespace hook, and defines them in the matching .cpp:
//     extern Hook<void(int)> set_screen_cols;             // settings/settings_hooks.h
//     Hook<void(int)> set_screen_cols{"set_screen_cols"}; // settings/settings_hooks.cpp
// and calls it as hook::set_screen_cols(80). The name string is what hook_call_count() matches.
// A slot that several libraries call is declared once, with the lowest of them in the stack
// (settings, engine, comm, display, transfer, emulations, ibm, msl, then gui/qt); the callers
// above include that library's header (settings/settings_hooks.h, engine/engine_hooks.h,
// comm/comm_hooks.h, display/display_hooks.h, ..., gui/qt/gui_hooks.h).
//
// The core's functions are installed in the slots by install_core_hooks(), which the wiring
// library (sources/wiring/core_hooks.cpp) defines above every library it wires; the windowing
// side installs its own functions when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class HookBase;

namespace hook_detail {
void register_slot(HookBase* slot);
}  // namespace hook_detail

class HookBase {
public:
    explicit HookBase(const char* name) : name_(name) { hook_detail::register_slot(this); }
    HookBase(const HookBase&) = delete;
    HookBase& operator=(const HookBase&) = delete;
    const char* name() const { return name_; }
    // Drops a test's override and goes back to the installed function (or none).
    virtual void clear_override() = 0;
    // Whether a module has put its function in the slot (a test's override does not count).
    virtual bool has_installed() const = 0;
    // Calls since the last reset_calls(). Hooks run on the host-data road for every byte, so
    // counting is one increment of the slot's own counter; names are compared only when a
    // test asks.
    uint64_t calls() const { return calls_; }
    void reset_calls() { calls_ = 0; }

protected:
    ~HookBase() = default;
    const char* name_;
    mutable uint64_t calls_ = 0;
};

template <typename Sig>
class Hook;

template <typename R, typename... A>
class Hook<R(A...)> final : public HookBase {
public:
    using Fn = R (*)(A...);
    explicit Hook(const char* name) : HookBase(name) {}

    // The real function of the module that implements this call.
    void install(Fn fn) {
        installed_ = fn;
        choose();
    }
    // A test's replacement, dropped again by the test fixture.
    void override_with(Fn fn) {
        override_ = fn;
        choose();
    }
    void clear_override() override {
        override_ = nullptr;
        choose();
    }
    bool is_set() const { return current_ != nullptr; }
    bool has_installed() const override { return installed_ != nullptr; }

    R operator()(A... args) const {
        ++calls_;
        if (current_)
            return current_(std::forward<A>(args)...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }

private:
    // The function a call runs is chosen when the slot changes, not on every call.
    void choose() { current_ = override_ ? override_ : installed_; }
    Fn installed_ = nullptr;
    Fn override_ = nullptr;
    Fn current_ = nullptr;
};

// How often the named hook has been called since the last hooks_reset_log().
int hook_call_count(const char* name);
void hooks_reset_log();
// Clears every test override and the call log.
void hooks_reset();
// The names of the slots of the linked libraries that no module has installed a function in, in
// name order, each once.
std::vector<std::string> hooks_without_function();
// Installs the real functions of every core library in their slots; safe to call more than
// once. Defined by the wiring library (sources/wiring/core_hooks.cpp).
void install_core_hooks();
