#pragma once

#include "base/CredentialStore.h"
#include "base/DialUp.h"
#include "base/Prompter.h"
#include "program/Program.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tolvane::bench {

// Answers every question with its default and writes messages to stderr.
class ConsolePrompter : public Prompter {
public:
    void message(const QString& text, const QString& title, Icon icon) override;
    Answer question(const QString& text, const QString& title, Buttons buttons, Icon icon,
                    Answer defaultAnswer) override;
    std::optional<QString> input(const QString& prompt, const QString& title, const QString& proposed) override;
    std::optional<QString> openFileName(const QString& title, const QString& folder, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& title, const QString& folder, const QString& filter) override;
};

// The options every network benchmark takes.
struct ServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 119;
    QString group;
    static ServerOptions parse(const QStringList& args);
};

// A whole program in a fresh program folder, as after a normal start, pointed at
// a news server; `settings` are stored in its settings file before it loads them.
class BenchProgram {
public:
    explicit BenchProgram(const ServerOptions& server, const QMap<QString, QString>& settings = {});
    Program& operator*() { return *program_; }
    Program* operator->() { return program_.get(); }

    // The group as a subscribed one, its headers not retrieved yet.
    void subscribe(const QString& group);
    // Subscribes the group, retrieves its headers and flags every row: the
    // benchmark groups hold complete posts only.
    void flagWholeGroup(const QString& group);

private:
    QTemporaryDir home_;
    ConsolePrompter prompter_;
    MemoryCredentialStore credentials_;
    NullDialUp dialUp_;
    std::unique_ptr<Program> program_;
};

// Peak resident memory of this process so far, in MB.
double peakMegabytes();

}  // namespace tolvane::bench
