#include "filter/CurrentFilter.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/StatusModel.h"
#include "filter/FilterFile.h"

#include <QFileInfo>
#include <optional>

namespace tolvane {

namespace {

const QString DefaultExtension = QStringLiteral(".flt");

// The dialogs add the default extension to a name typed without one. An
// existing file of the name as typed is opened as it is.
QString withDefaultExtension(const QString& name, bool opening)
{
    const QFileInfo file(name);
    if (!file.suffix().isEmpty() || name.endsWith(u'.'))
        return name;
    if (opening && file.exists())
        return name;
    return name + DefaultExtension;
}

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

}  // namespace

CurrentFilter::CurrentFilter(ErrorHandler& errors, Prompter& prompter, StatusModel& status, QString programFolder,
                             QObject* parent)
    : QObject(parent), errors_(errors), prompter_(prompter), status_(status), programFolder_(std::move(programFolder))
{
}

void CurrentFilter::set(const FilterDefinition& filter)
{
    if (filter == value_)
        return;
    value_ = filter;
    emit changed();
}

QString CurrentFilter::filtersFolder() const
{
    return programFolder_ + QStringLiteral("/Filters");
}

void CurrentFilter::SaveFilterFile()
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (SaveFilterFile)"));
    const std::optional<QString> chosen =
        prompter_.saveFileName(QStringLiteral("Save Filter"), filtersFolder(), fileTypes());
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = withDefaultExtension(*chosen, false);
    bool saved = false;
    std::optional<Failure> failed;
    step([&] {
        try {
            FilterFile::write(path, value_);
            saved = true;
        } catch (const Failure& failure) {
            failed = failure;
            throw;
        }
    });
    // A full disk has had its own message from the handler.
    if (!saved && failed && failed->number() != Err::DiskFull)
        prompter_.message(QStringLiteral("The filter could not be saved to %1.  %2")
                              .arg(QFileInfo(path).absoluteFilePath(), sentence(failed->description())),
                          QStringLiteral("Save Filter"), Prompter::Icon::Exclamation);
}

bool CurrentFilter::loadFilterFile(const QString& path)
{
    return readFilterFile(path, Told::InStatus);
}

bool CurrentFilter::chooseFilterFile()
{
    const std::optional<QString> chosen =
        prompter_.openFileName(QStringLiteral("Open Filter"), filtersFolder(), fileTypes());
    if (!chosen || chosen->isEmpty())
        return false;
    return readFilterFile(withDefaultExtension(*chosen, true), Told::InMessage);
}

bool CurrentFilter::readFilterFile(const QString& file, Told told)
{
    Guard step(errors_, QStringLiteral("Module: SharedCode (OpenFilterFile)"));
    // Cleared first: a file that cannot be read leaves no filter behind that
    // the batch run would submit as if it were the file's.
    set(FilterDefinition{});
    std::optional<FilterDefinition> loaded;
    QString problem;
    step([&] {
        try {
            loaded = FilterFile::read(file);
        } catch (const Failure& failure) {
            problem = failure.description();
            throw;
        }
    });
    const QString shownName = file.isEmpty() ? QStringLiteral("(no name)") : QFileInfo(file).absoluteFilePath();
    if (!loaded) {
        report(told,
               QStringLiteral("The filter file %1 could not be read.  %2  The filter has been cleared.")
                   .arg(shownName, sentence(problem)),
               QStringLiteral("Open Filter"));
        return false;
    }

    const int checked = limitExtensions(*loaded);
    set(*loaded);
    if (checked > FilterDefinition::MaxExtensions) {
        const QStringList kept = loaded->checkedExtensions();
        report(told,
               QStringLiteral("The filter file %1 checks %2 file extensions.  A filter uses six at most: %3 are "
                              "checked, the others are not.")
                   .arg(shownName)
                   .arg(checked)
                   .arg(kept.join(QStringLiteral(", "))),
               QStringLiteral("Filter Too Complex"));
    }
    return true;
}

void CurrentFilter::mnuClearFilter_Click()
{
    Guard step(errors_, QStringLiteral("Form: MainForm (mnuClearFilter_Click)"));
    step([&] { set(FilterDefinition{}); });
}

bool CurrentFilter::Ext_Click(int index, bool checked)
{
    Guard step(errors_, QStringLiteral("Form: MainForm (Ext_Click)"));
    if (index < 0 || index >= FilterDefinition::ExtensionCount)
        return false;
    FilterDefinition next = value_;
    next.extensions[index] = checked;
    const bool stood = withinLimit(step, next);
    if (!stood)
        next.extensions[index] = false;
    set(next);
    return stood;
}

bool CurrentFilter::typeExtension(const QString& text)
{
    Guard step(errors_, QStringLiteral("Form: MainForm (Ext_Click)"));
    const QString extension = FilterDefinition::extensionText(text);
    if (extension.isEmpty() && !text.trimmed().isEmpty())
        return false;
    FilterDefinition next = value_;
    next.typedExtension.clear();
    // One that has a box checks the box instead.
    next.checkExtension(extension);
    if (!withinLimit(step, next))
        return false;
    set(next);
    return true;
}

bool CurrentFilter::withinLimit(Guard& step, const FilterDefinition& next)
{
    if (next.checkedExtensions().size() <= FilterDefinition::MaxExtensions)
        return true;
    step([&] {
        prompter_.message(QStringLiteral("You have already selected six file extensions.  Uncheck one of the "
                                         "other extensions, or use another filter."),
                          QStringLiteral("Filter Too Complex"), Prompter::Icon::None);
    });
    return false;
}

int CurrentFilter::limitExtensions(FilterDefinition& filter)
{
    int count = 0;
    for (bool& extension : filter.extensions)
        if (extension && ++count > FilterDefinition::MaxExtensions)
            extension = false;
    if (!filter.typedExtension.isEmpty() && ++count > FilterDefinition::MaxExtensions)
        filter.typedExtension.clear();
    return count;
}

void CurrentFilter::report(Told told, const QString& text, const QString& title)
{
    if (told == Told::InStatus)
        status_.setCurrentStatus(text);
    else
        prompter_.message(text, title, Prompter::Icon::Exclamation);
}

}  // namespace tolvane
