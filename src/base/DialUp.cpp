#include "base/DialUp.h"

namespace tolvane {

int NullDialUp::entryCount() const
{
    return 0;
}

QString NullDialUp::entryName(int) const
{
    return {};
}

int NullDialUp::dial(const QString&)
{
    return 1;
}

void NullDialUp::hangUp() {}

QString NullDialUp::errorText() const
{
    return QStringLiteral("Dial-up networking is not available.");
}

}  // namespace tolvane
