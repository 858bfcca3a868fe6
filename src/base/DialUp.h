#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QDBusConnection;

namespace tolvane {

// The system's dial-up networking, as the program uses it.
class DialUp : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int entryCount() const = 0;
    virtual QString entryName(int index) const = 0;
    // 0 when dialling started; anything else is an immediate failure.
    virtual int dial(const QString& entry) = 0;
    virtual void hangUp() = 0;
    virtual QString errorText() const = 0;

    // The system's editor of connection profiles, when this backend offers one
    // (the batch window's "Set TAPI Dialing Properties..." opens it).
    virtual bool hasConnectionEditor() const { return false; }
    virtual void openConnectionEditor() {}

signals:
    void stateChanged(int state, const QString& name);
    void errorOccurred(int number, const QString& text);
};

// No dial-up networking on this machine: no entries, every dial fails at once.
class NullDialUp : public DialUp {
    Q_OBJECT
public:
    using DialUp::DialUp;
    int entryCount() const override;
    QString entryName(int index) const override;
    int dial(const QString& entry) override;
    void hangUp() override;
    QString errorText() const override;
};

// The system's dial-up networking: NetworkManager when it answers on the
// system bus (or on the bus given), otherwise none. Never waits long.
std::unique_ptr<DialUp> makeDialUp();
std::unique_ptr<DialUp> makeDialUp(const QDBusConnection& bus);

}  // namespace tolvane
