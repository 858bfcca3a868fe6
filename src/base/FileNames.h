#pragma once

#include <QString>

namespace tolvane {

// A name from outside (a begin line, a post's announced name, a subject, a
// group used as a sub-folder) as a plain file name: no folder parts, no "..",
// no leading dots, no control or format characters
// (whole code points judged) nor line or paragraph separators, at most 255 bytes on disk.
// Writing outside the chosen folder is impossible with it. The result may be empty.
QString plainFileName(const QString& name);

}  // namespace tolvane
