#include "ui/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function in the global namespace.
static void initTolvaneResources()
{
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(help);
}

namespace tolvane {

void initResources()
{
    static const bool done = (initTolvaneResources(), true);
    Q_UNUSED(done);
}

}  // namespace tolvane
