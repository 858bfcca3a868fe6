#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace tolvane {

// A header filter: up to four keywords a subject must hold (joined by AND or
// OR), up to four it must not hold, and up to six file extensions it may name:
// checked boxes, and one extension the user typed that has no box.
// A plain value: the Articles tab shows and edits one, a filter file stores
// one, the batch loads one after another.
struct FilterDefinition {
    static constexpr int ExtensionCount = 27;
    // The first fifteen boxes are those of the earlier program: each has a
    // line of its own in the filter file, and they are the known extensions
    // the file-name derivation searches subjects for.
    static constexpr int OwnLineExtensions = 15;
    static constexpr int MaxExtensions = 6;
    // The longest typed extension, dot aside.
    static constexpr int MaxTypedLength = 8;
    // The captions of the extension boxes, in index order. They are data: the
    // query searches subjects for them, and a filter file names the boxes
    // past the fifteenth by them.
    static constexpr std::array<const char*, ExtensionCount> ExtensionCaptions{
        ".GIF", ".JPG", ".BMP", ".TIF", ".PCX",  ".MPG", ".AVI", ".MOV", ".FLI", ".MID",
        ".WAV", ".AU",  ".EXE", ".ZIP", ".ARJ",  ".PNG", ".WEBP", ".MKV", ".MP4", ".FLAC",
        ".MP3", ".RAR", ".7Z",  ".PAR2", ".NZB", ".ISO", ".BIN"};

    QString keywords;       // to find
    QString avoidKeywords;  // to avoid
    // Exactly one is set (the file reader and the window keep it so); the
    // filter joins by AND only when conditionAnd is.
    bool conditionAnd = false;
    bool conditionOr = true;
    std::array<bool, ExtensionCount> extensions{};
    // An extension with no box, as extensionText() gives it; empty when none.
    QString typedExtension;

    // The extensions the filter names: the checked captions in index order,
    // then the typed one.
    QStringList checkedExtensions() const;

    // Checks the box whose caption `extension` is, or else makes it the
    // typed extension when none is typed yet. Returns whether it found a
    // place; an empty text finds none.
    bool checkExtension(const QString& extension);

    // `text` as an extension: upper case, with its leading dot, one to
    // MaxTypedLength ASCII letters or digits after it ("rar" and ".Rar" give
    // ".RAR"); empty when the text is no such extension.
    static QString extensionText(const QString& text);
    // The box whose caption `extension` is, or -1.
    static int boxOf(const QString& extension);

    bool operator==(const FilterDefinition&) const = default;
};

}  // namespace tolvane
