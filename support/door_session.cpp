// The one DoorSession of the run. Start-up resets it field by field.
#include "support/door_session.h"

DoorSession session;
