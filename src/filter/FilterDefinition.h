#pragma once

#include <QString>
#include <array>

namespace tolvane {

// A header filter: up to four keywords a subject must hold (joined by AND or
// OR), up to four it must not hold, and up to six file extensions it may name.
// A plain value: the Articles tab shows and edits one, a filter file stores
// one, the batch loads one after another.
struct FilterDefinition {
    static constexpr int ExtensionCount = 15;
    static constexpr int MaxExtensions = 6;
    // The captions of the extension boxes, in index order. They are data: the
    // query and the file-name derivation search subjects for them.
    static constexpr std::array<const char*, ExtensionCount> ExtensionCaptions{
        ".GIF", ".JPG", ".BMP", ".TIF", ".PCX", ".MPG", ".AVI", ".MOV",
        ".FLI", ".MID", ".WAV", ".AU",  ".EXE", ".ZIP", ".ARJ"};

    QString keywords;       // to find
    QString avoidKeywords;  // to avoid
    // Exactly one is set (the file reader and the window keep it so); the
    // filter joins by AND only when conditionAnd is.
    bool conditionAnd = false;
    bool conditionOr = true;
    std::array<bool, ExtensionCount> extensions{};

    bool operator==(const FilterDefinition&) const = default;
};

}  // namespace tolvane
