// The key wait's test fixture, shared by the console's tests and the
// tests of the layers above that end a wait: the keyboard time-out that is
// shown and logged, and the time limit.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "support/pcboard_sys_fields.h"
#include "console/key_wait.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "sysop/function_keys.h"
#include "tests/console/input_fixture.h"
#include "tests/console/sysop_key_double.h"

class KeyWait : public InputTest {};
