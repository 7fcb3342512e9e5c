// The environment switches the system reads as ON or off. Calls the
// platform's process environment only.
#include "support/environment.h"

#include "platform/process.h"
#include "support/short_string.h"
#include "support/string_edits.h"

// Whether the environment variable (name cut to 20) reads "ON" in any case.
bool env_is_on(std::string_view name) {
    ShortString<20> var(name);
    const char* value = host_getenv(var.c_str());
    if (!value) return false;
    ShortString<20> v(value);
    upper_case(v);
    return v == "ON";
}
