#pragma once

#include <QByteArrayView>

namespace tolvane {

// What a line of a body is to the working file.
enum class BodyLine {
    Data,      // encoded data (or a line among it): written
    Preamble,  // text before the encoded data of a first part: counted, not written
    Dropped,   // a "cut here" line among the data: neither
};

// Where a body stands, line by line. A first part starts in its preamble;
// a yEnc block runs from its =ybegin line to its =yend line.
struct BodyLineState {
    bool inPreamble = false;
    bool inYencBlock = false;
    bool yencBegan = false;  // the last line classified was a =ybegin line
};

// Sorts one line of a body and moves the state on. Every line of a yEnc
// block is data, as it came: encoded bytes may happen to spell "cut here".
BodyLine classifyBodyLine(BodyLineState& state, QByteArrayView line);

// "CUT HERE" in any letter case, anywhere in the line.
bool holdsCutHere(QByteArrayView line);

}  // namespace tolvane
