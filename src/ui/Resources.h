#pragma once

namespace tolvane {

// The pictures and help pages are compiled into the static ui library, whose
// resources a program has to register before it loads any of them. MainForm
// does so itself; other users call it first. Calling it again does no harm.
void initResources();

}  // namespace tolvane
