#include "filter/CurrentFilter.h"
#include "filter/FilterFile.h"
#include "filter/FilterPrinter.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

const QString TooComplex = QStringLiteral("You have already selected six file extensions.  Uncheck one of the other "
                                          "extensions, or use another filter.");

using Boxes = std::array<bool, FilterDefinition::ExtensionCount>;

struct Filter {
    CurrentFilter& filter() { return t->filter; }
    QString folder() { return filter().filtersFolder(); }
    QString put(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile file(folder() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    Boxes checkedAfter(std::initializer_list<int> clicks)
    {
        for (int i : clicks)
            filter().Ext_Click(i, true);
        return filter().value().extensions;
    }
    FilterDefinition someFilter()
    {
        FilterDefinition f;
        f.keywords = "old words";
        f.avoidKeywords = "old avoid";
        f.conditionAnd = true;
        f.conditionOr = false;
        f.extensions[12] = true;
        return f;
    }
    TestProgram t;
};

Boxes checked(std::initializer_list<int> indexes)
{
    Boxes boxes{};
    for (int i : indexes)
        boxes[i] = true;
    return boxes;
}

}  // namespace

TEST(CurrentFilter, ASeventhExtensionIsRefusedWithAMessageAndUnchecked)
{
    Filter f;
    // .GIF .JPG .BMP .TIF .PCX .MPG, then .AVI.
    EXPECT_EQ(f.checkedAfter({0, 1, 2, 3, 4, 5}), checked({0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(f.t.prompter.shown.isEmpty());
    EXPECT_FALSE(f.filter().Ext_Click(6, true));
    EXPECT_EQ(f.filter().value().extensions, checked({0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(f.t.prompter.shown.size(), 1);
    EXPECT_EQ(f.t.prompter.shown[0].title, "Filter Too Complex");
    EXPECT_EQ(f.t.prompter.shown[0].text, TooComplex);
    EXPECT_FALSE(f.t.prompter.shown[0].isQuestion);

    // A box before the six is refused the same way; unchecking never asks, and frees a place.
    EXPECT_FALSE(f.filter().Ext_Click(14, true));
    EXPECT_TRUE(f.filter().Ext_Click(2, false));
    EXPECT_TRUE(f.filter().Ext_Click(14, true));
    EXPECT_EQ(f.filter().value().extensions, checked({0, 1, 3, 4, 5, 14}));
    EXPECT_EQ(f.t.prompter.count("Filter Too Complex"), 2);
    EXPECT_FALSE(f.filter().Ext_Click(FilterDefinition::ExtensionCount, true));  // no such box
}

TEST(CurrentFilter, ClearingEmptiesBothTextsAndTheBoxesAndSelectsOr)
{
    Filter f;
    f.filter().set(f.someFilter());
    QSignalSpy changed(&f.filter(), &CurrentFilter::changed);
    f.filter().mnuClearFilter_Click();
    EXPECT_EQ(f.filter().value(), FilterDefinition{});
    EXPECT_EQ(changed.size(), 1);
    f.filter().set(FilterDefinition{});  // the same value again tells nobody
    EXPECT_EQ(changed.size(), 1);
}

TEST(CurrentFilter, OpeningAFileReplacesTheWholeFilter)
{
    Filter f;
    f.filter().set(f.someFilter());
    // Keywords and extensions present before and absent in the file end up cleared.
    const QString path = f.put("three.flt", "KeyWords=sun\r\nAvoidKeyWords=\r\nConditionAnd=0\r\n");
    EXPECT_TRUE(f.filter().loadFilterFile(path));
    FilterDefinition expected;
    expected.keywords = "sun";
    EXPECT_EQ(f.filter().value(), expected);
    EXPECT_TRUE(f.t.prompter.shown.isEmpty());
}

TEST(CurrentFilter, AFileThatCannotBeReadLeavesTheFilterClearedAndSaysSo)
{
    Filter f;
    const QString missing = f.folder() + QStringLiteral("/deleted.flt");
    const QString binary = f.put("binary.flt", QByteArray("KeyWords=\0\0", 11));

    // The batch run: nobody to press OK, so the status text says it.
    f.filter().set(f.someFilter());
    EXPECT_FALSE(f.filter().loadFilterFile(missing));
    EXPECT_EQ(f.filter().value(), FilterDefinition{});
    EXPECT_TRUE(f.t.prompter.shown.isEmpty());
    EXPECT_TRUE(f.t->status.currentStatus().contains(missing)) << f.t->status.currentStatus().toStdString();
    EXPECT_TRUE(f.t->status.currentStatus().contains("No such file")) << f.t->status.currentStatus().toStdString();

    // From the dialog: a message naming the file and the reason.
    f.filter().set(f.someFilter());
    f.t.prompter.replies.push_back(binary);
    EXPECT_FALSE(f.filter().chooseFilterFile());
    EXPECT_EQ(f.filter().value(), FilterDefinition{});
    ASSERT_EQ(f.t.prompter.shown.size(), 2);  // the dialog, then the message
    EXPECT_EQ(f.t.prompter.shown[1].title, "Open Filter");
    EXPECT_TRUE(f.t.prompter.lastText().contains(binary)) << f.t.prompter.lastText().toStdString();
    EXPECT_TRUE(f.t.prompter.lastText().contains("binary data")) << f.t.prompter.lastText().toStdString();
}

TEST(CurrentFilter, TheOpenDialogStartsInFiltersAndACancelLoadsNothing)
{
    Filter f;
    f.filter().set(f.someFilter());
    f.t.prompter.replies.push_back(std::nullopt);
    EXPECT_FALSE(f.filter().chooseFilterFile());
    EXPECT_EQ(f.filter().value(), f.someFilter());
    ASSERT_EQ(f.t.prompter.shown.size(), 1);
    EXPECT_EQ(f.t.prompter.shown[0].text, f.t->paths.programFolder + "/Filters");  // the folder it starts in
    EXPECT_EQ(f.t.prompter.shown[0].title, "Open Filter");

    // A name typed without an extension finds the .flt file.
    f.put("cats.flt", "KeyWords=cat\r\n");
    f.t.prompter.replies.push_back(f.folder() + "/cats");
    EXPECT_TRUE(f.filter().chooseFilterFile());
    EXPECT_EQ(f.filter().value().keywords, "cat");
}

TEST(CurrentFilter, SavingWritesTheFileTheDialogNamesWithTheDefaultExtension)
{
    Filter f;
    FilterDefinition filter = f.someFilter();
    f.filter().set(filter);
    QDir().mkpath(f.folder());

    f.t.prompter.replies.push_back(std::nullopt);
    f.filter().SaveFilterFile();
    EXPECT_TRUE(QDir(f.folder()).isEmpty());  // cancelled: nothing written

    const struct {
        QString typed, written;
    } names[] = {{"mine", "mine.flt"}, {"other.FLT", "other.FLT"}, {"plain.txt", "plain.txt"}};
    for (const auto& [typed, written] : names) {
        f.t.prompter.replies.push_back(f.folder() + u'/' + typed);
        f.filter().SaveFilterFile();
        QFile file(f.folder() + u'/' + written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << written.toStdString();
        EXPECT_EQ(file.readAll(), FilterFile::text(filter));
    }
    // An existing file is replaced without a question, and what was saved loads back.
    f.filter().Ext_Click(0, true);
    f.t.prompter.replies.push_back(f.folder() + "/mine.flt");
    f.filter().SaveFilterFile();
    const FilterDefinition saved = f.filter().value();
    f.filter().mnuClearFilter_Click();
    EXPECT_TRUE(f.filter().loadFilterFile(f.folder() + "/mine.flt"));
    EXPECT_EQ(f.filter().value(), saved);
    EXPECT_EQ(f.t.prompter.count("Save Filter"), 5);  // the five dialogs, no message
}

TEST(CurrentFilter, ASaveThatFailsSaysWhere)
{
    Filter f;
    const QString path = f.t.home.path() + "/no/such/folder/x.flt";
    f.t.prompter.replies.push_back(path);
    f.filter().SaveFilterFile();
    ASSERT_EQ(f.t.prompter.shown.size(), 2);
    EXPECT_EQ(f.t.prompter.shown[1].title, "Save Filter");
    EXPECT_TRUE(f.t.prompter.lastText().contains(path)) << f.t.prompter.lastText().toStdString();
}

TEST(CurrentFilter, AFileWithMoreThanSixExtensionsKeepsTheFirstSix)
{
    Filter f;
    QByteArray text = "KeyWords=\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\n";
    for (int n = 0; n < 15; ++n)
        text += "Ext(" + QByteArray::number(n) + ")=" + (n % 2 ? "0" : "1") + "\r\n";  // eight: 0, 2, ..., 14
    f.t.prompter.replies.push_back(f.put("eight.flt", text));
    EXPECT_TRUE(f.filter().chooseFilterFile());
    EXPECT_EQ(f.filter().value().extensions, checked({0, 2, 4, 6, 8, 10}));
    ASSERT_EQ(f.t.prompter.shown.size(), 2);
    EXPECT_EQ(f.t.prompter.shown[1].title, "Filter Too Complex");
    EXPECT_TRUE(f.t.prompter.lastText().contains(".GIF, .BMP, .PCX, .AVI, .FLI, .WAV"))
        << f.t.prompter.lastText().toStdString();
    // The limit holds from here on: a seventh box is refused as usual.
    EXPECT_FALSE(f.filter().Ext_Click(1, true));

    // The batch run takes the same six, and the status text says so.
    EXPECT_TRUE(f.filter().loadFilterFile(f.folder() + "/eight.flt"));
    EXPECT_EQ(f.filter().value().extensions, checked({0, 2, 4, 6, 8, 10}));
    EXPECT_TRUE(f.t->status.currentStatus().contains("checks 8 file extensions"));
}

TEST(CurrentFilter, ATypedExtensionCountsAsOneOfTheSix)
{
    Filter f;
    EXPECT_TRUE(f.filter().typeExtension(" cbr"));
    EXPECT_EQ(f.filter().value().typedExtension, ".CBR");
    EXPECT_TRUE(f.filter().typeExtension(".Cbz"));  // replaces the one typed before
    EXPECT_EQ(f.filter().value().checkedExtensions(), QStringList{".CBZ"});
    EXPECT_TRUE(f.filter().typeExtension("rar"));  // has a box: checks it
    EXPECT_EQ(f.filter().value().checkedExtensions(), QStringList{".RAR"});
    EXPECT_FALSE(f.filter().typeExtension("no way"));
    EXPECT_EQ(f.filter().value().checkedExtensions(), QStringList{".RAR"});
    EXPECT_TRUE(f.t.prompter.shown.isEmpty());

    EXPECT_TRUE(f.filter().typeExtension(".cbr"));
    f.checkedAfter({0, 1, 2, 3});  // six with .RAR and .CBR
    EXPECT_FALSE(f.filter().Ext_Click(4, true));
    EXPECT_TRUE(f.filter().typeExtension(".cb7"));  // in place of .CBR: still six
    EXPECT_TRUE(f.filter().typeExtension(""));      // removes it
    EXPECT_TRUE(f.filter().Ext_Click(4, true));
    EXPECT_FALSE(f.filter().typeExtension(".cbr"));  // a seventh
    EXPECT_EQ(f.filter().value().checkedExtensions(), (QStringList{".GIF", ".JPG", ".BMP", ".TIF", ".PCX", ".RAR"}));
    EXPECT_EQ(f.t.prompter.count("Filter Too Complex"), 2);
    EXPECT_EQ(f.t.prompter.lastText(), TooComplex);
}

TEST(CurrentFilter, AFileWithSixBoxesAndATypedExtensionKeepsTheBoxes)
{
    Filter f;
    QByteArray text = "KeyWords=\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\n";
    for (int n = 0; n < 15; ++n)
        text += "Ext(" + QByteArray::number(n) + ")=" + (n < 5 ? "1" : "0") + "\r\n";
    text += "Extension=.cbr\r\nExtension=.RAR\r\n";
    EXPECT_TRUE(f.filter().loadFilterFile(f.put("seven.flt", text)));
    EXPECT_EQ(f.filter().value().checkedExtensions(), (QStringList{".GIF", ".JPG", ".BMP", ".TIF", ".PCX", ".RAR"}));
    EXPECT_TRUE(f.t->status.currentStatus().contains("checks 7 file extensions"));
}
