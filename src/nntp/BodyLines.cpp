#include "nntp/BodyLines.h"

#include "base/MimeFields.h"
#include "nntp/UsenetText.h"

#include <cstring>

namespace tolvane {

namespace {

// An ASCII letter in upper case; every other byte as it is.
constexpr char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool startsWithUpper(QByteArrayView line, QByteArrayView upperText)
{
    if (line.size() < upperText.size())
        return false;
    for (qsizetype i = 0; i < upperText.size(); ++i) {
        if (upper(line[i]) != upperText[i])
            return false;
    }
    return true;
}

}  // namespace

// Every body line is searched, so only the blanks in it are looked at closely.
bool holdsCutHere(QByteArrayView line)
{
    static constexpr QByteArrayView cut("CUT HERE");
    constexpr qsizetype blank = 3;  // where the blank stands in it
    const char* data = line.data();
    const qsizetype size = line.size();
    for (qsizetype at = blank; at + (cut.size() - blank) <= size; ++at) {
        const void* found = std::memchr(data + at, ' ', size - at);
        if (!found)
            return false;
        at = static_cast<const char*>(found) - data;
        if (at >= blank && at + (cut.size() - blank) <= size && startsWithUpper(line.sliced(at - blank), cut))
            return true;
    }
    return false;
}

BodyLine classifyBodyLine(BodyLineState& state, QByteArrayView line)
{
    state.yencBegan = false;
    if (state.inYencBlock) {
        state.inYencBlock = !isYencEnd(line);
        return BodyLine::Data;
    }
    if (isYencBegin(line)) {
        state.inPreamble = false;
        state.inYencBlock = true;
        state.yencBegan = true;
        return BodyLine::Data;
    }
    if (startsWithUpper(line, "BEGIN")) {
        state.inPreamble = false;
        return holdsCutHere(line) ? BodyLine::Dropped : BodyLine::Data;
    }
    if (line.startsWith("/9")) {
        state.inPreamble = false;
        return BodyLine::Data;
    }
    if (state.inPreamble && MimeFields::opensField(line)) {
        state.inPreamble = false;  // MIME fields open the body of a post whose header was not kept
        return BodyLine::Data;
    }
    if (state.inPreamble)
        return BodyLine::Preamble;
    return holdsCutHere(line) ? BodyLine::Dropped : BodyLine::Data;
}

}  // namespace tolvane
