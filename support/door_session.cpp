// The one DoorSession of the run, and its reset at start-up.
#include "support/door_session.h"

DoorSession session;

void reset_door_session() {
    session.start = StartState{};
    session.caller = CallerState{};
    session.time = TimeState{};
    session.output = OutputState{};
    session.input = InputState{};
    session.macro = MacroState{};
    session.status = StatusState{};
    session.chat = ChatState{};
    session.end = EndState{};
}
