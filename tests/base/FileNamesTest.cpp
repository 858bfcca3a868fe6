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
