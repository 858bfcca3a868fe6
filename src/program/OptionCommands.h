#pragma once

#include "base/Options.h"

#include <functional>

namespace tolvane {

class Program;

// An option command of the main window's menus: switches the option and stores
// it at once. Switching "Eliminate Previously Retrieved Binaries" on removes the
// headers of files decoded before at once; switching "Multi-part Sensing" on
// marks the complete posts at once, with `busy` told before (true) and after
// (false), so that the window can show the busy pointer. Returns the new state.
bool toggleOptionCommand(Program& program, Options::Option option, const std::function<void(bool)>& busy = {});

}  // namespace tolvane
