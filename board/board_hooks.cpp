// The board layer's hooks record, empty until the console fills it.
#include "board/board_hooks.h"

namespace {

BoardHooks hooks;

}  // namespace

void set_board_hooks(const BoardHooks& h) { hooks = h; }
const BoardHooks& board_hooks() { return hooks; }
