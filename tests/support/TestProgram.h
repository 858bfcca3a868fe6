#pragma once

#include "base/CredentialStore.h"
#include "base/DialUp.h"
#include "program/Program.h"
#include "support/ScriptedPrompter.h"

#include <QTemporaryDir>
#include <memory>

namespace tolvane::testing {

// A whole program in a fresh temporary home: its own settings file and program
// folder, a scripted prompter, an in-memory keyring and no dial-up networking.
class TestProgram {
public:
    TestProgram();
    explicit TestProgram(DialUp& dialUp);

    Program& operator*() { return *program; }
    Program* operator->() { return program.get(); }

    // Writes a setting straight into the file, as a user or an earlier run would.
    void storeSetting(const QString& key, const QString& value);

    QTemporaryDir home;
    ScriptedPrompter prompter;
    MemoryCredentialStore credentials;
    NullDialUp noDialUp;
    std::unique_ptr<Program> program;

private:
    ProgramPaths paths() const;
};

}  // namespace tolvane::testing
