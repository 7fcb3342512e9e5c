// The environment switches the system reads as ON or off. Calls the
// platform's process environment only. (environment.cpp)
#pragma once

#include <string_view>

bool env_is_on(std::string_view name);   // the variable reads "ON" in any case
