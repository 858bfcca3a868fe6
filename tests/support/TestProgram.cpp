#include "support/TestProgram.h"

#include <QSettings>

namespace tolvane::testing {

TestProgram::TestProgram()
    : program(std::make_unique<Program>(paths(), prompter, credentials, noDialUp))
{
}

TestProgram::TestProgram(DialUp& dialUp)
    : program(std::make_unique<Program>(paths(), prompter, credentials, dialUp))
{
}

ProgramPaths TestProgram::paths() const
{
    return {home.path() + QStringLiteral("/config/Tolv32/Tolv32.conf"), home.path() + QStringLiteral("/data/Tolvane")};
}

void TestProgram::storeSetting(const QString& key, const QString& value)
{
    program->settings.setValue(key, value);
}

}  // namespace tolvane::testing
