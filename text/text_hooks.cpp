// The text layer's hooks record, empty until the console fills it.
#include "text/text_hooks.h"

namespace {

TextHooks hooks;

}  // namespace

void set_text_hooks(const TextHooks& h) { hooks = h; }
const TextHooks& text_hooks() { return hooks; }
