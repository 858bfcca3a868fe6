#pragma once

#include <QByteArray>
#include <utility>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/Failure.h"

// The files the decoding tests write and look at.
namespace tolvane::testing {

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every path below `folder`, hidden ones too, relative to it.
inline QStringList everything(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

inline QByteArray joined(const QList<QByteArray>& pieces)
{
    QByteArray text;
    for (const QByteArray& piece : pieces)
        text += piece;
    return text;
}

// A place with an input folder and an output folder, and nothing else, where
// `Decoder` (the uudecoder or the yEnc decoder) decodes one file.
template <class Decoder>
struct DecodePlace {
    DecodePlace()
    {
        QDir(root.path()).mkpath(QStringLiteral("in"));
        QDir(root.path()).mkpath(QStringLiteral("out"));
    }
    QString in() const { return root.path() + QStringLiteral("/in/post.uue"); }
    QString out() const { return root.path() + QStringLiteral("/out"); }

    struct Outcome {
        int error = 0;
        decltype(std::declval<Decoder&>().decode(QString(), typename Decoder::Target{})) returned{};
        QString outputFile;
    };
    // `text` as the input file, decoded into the output folder unless `target` names another.
    Outcome decode(const QByteArray& text, typename Decoder::Target target = {})
    {
        writeFile(in(), text);
        if (target.folder.isEmpty())
            target.folder = out();
        Decoder decoder;
        decoder.OutputFile = QStringLiteral("left from before");
        Outcome outcome;
        try {
            outcome.returned = decoder.decode(in(), target);
        } catch (const Failure& failure) {
            outcome.error = failure.number();
        }
        outcome.outputFile = decoder.OutputFile;
        return outcome;
    }

    QTemporaryDir root;
};

}  // namespace tolvane::testing
