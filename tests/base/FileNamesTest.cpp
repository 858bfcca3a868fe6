#include "base/FileNames.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <gtest/gtest.h>

#include <utility>

using namespace tolvane;

TEST(FileNames, WhatComesFromOutsideBecomesAPlainNameInsideTheFolder)
{
    const std::pair<QString, QString> cases[] = {
        {"cat.jpg", "cat.jpg"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"..", ""},
        {"...", ""},
        {" .hidden ", "hidden"},
        {"a..b.jpg", "a..b.jpg"},
        {"dir/", ""},
        {QString("bell\x07" "and\ttab\x7f" ".jpg"), "bellandtab.jpg"},
        {QString("esc\x1b[2J.jpg"), "esc[2J.jpg"},
        {QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x93 b.jpg"), QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x93 b.jpg")},
        {QString(300, u'x'), QString(255, u'x')},
        {QString(200, QChar(0xe9)), QString(127, QChar(0xe9))},  // 255 bytes in UTF-8 at most
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(plainFileName(name), plain) << name.left(40).toStdString();
}

TEST(FileNames, FolderPartsDotsAndControlsGoAndALongNameKeepsItsExtension)
{
    const std::pair<QString, QString> names[] = {
        {"cat.jpg", "cat.jpg"},        {"../../etc/passwd", "passwd"}, {"/abs/path", "path"},
        {"a\\b\\c.gif", "c.gif"},     {"..", ""},                     {".", ""},
        {" . . ", ""},                 {".bashrc", "bashrc"},          {"x/..", ""},
        {"  spaced.jpg  ", "spaced.jpg"}, {QString("tab\there"), "tabhere"}, {QString("nl\nx"), "nlx"},
    };
    for (const auto& [raw, plain] : names)
        EXPECT_EQ(plainFileName(raw), plain) << raw.toStdString();

    const QString longName = QString(300, u'\u00e9') + QStringLiteral(".jpeg");
    const QString cut = plainFileName(longName);
    EXPECT_LE(QFile::encodeName(cut).size(), 255);
    EXPECT_TRUE(cut.endsWith(".jpeg"));
    EXPECT_TRUE(cut.startsWith(u'\u00e9'));
}

// Controls and format characters go as whole code points, beyond the first
// plane too, and so do the separators that break a line; what is merely
// foreign stays.
TEST(FileNames, NoControlFormatOrLineBreakingCharacterSurvives)
{
    const std::pair<QString, QString> cases[] = {
        {QString::fromUcs4(U"tag\U000E0041\U000E0001.jpg"), "tag.jpg"},  // tag characters (format)
        {QString::fromUcs4(U"music\U0001D173x.jpg"), "musicx.jpg"},      // a musical format character
        {QString::fromUcs4(U"line\u2028para\u2029.jpg"), "linepara.jpg"},
        {QString::fromUcs4(U"c1\u0085\u009b2J.jpg"), "c12J.jpg"},        // C1 controls, NEL and CSI
        {QString::fromUcs4(U"bidi\u202eexe.jpg"), "bidiexe.jpg"},
        {QString::fromUcs4(U"\U0001F600 smile.jpg"), QString::fromUcs4(U"\U0001F600 smile.jpg")},
        {QString::fromUcs4(U"\U00020000.jpg"), QString::fromUcs4(U"\U00020000.jpg")},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(plainFileName(name), plain) << name.toStdString();
}
