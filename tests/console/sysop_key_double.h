// A double for the sysop's function keys in the console's hooks record:
// while it lives, every extended key that the console hands upward is
// noted, scan code by scan code, instead of acted on; the entry in force
// before it is put back at its end.
#pragma once

#include <string>

#include "console/console_hooks.h"

class SysopKeyDouble {
public:
    SysopKeyDouble() : saved_(console_hooks()) {
        ConsoleHooks hooks = saved_;
        hooks.sysop_key = [](std::uint8_t scan_code) { handed_up() += static_cast<char>(scan_code); };
        set_console_hooks(hooks);
        handed_up().clear();
    }
    ~SysopKeyDouble() { set_console_hooks(saved_); }
    SysopKeyDouble(const SysopKeyDouble&) = delete;
    SysopKeyDouble& operator=(const SysopKeyDouble&) = delete;

    // The scan codes handed up since the last call.
    std::string taken() {
        std::string keys = handed_up();
        handed_up().clear();
        return keys;
    }

private:
    static std::string& handed_up() {
        static std::string keys;
        return keys;
    }
    ConsoleHooks saved_;
};
