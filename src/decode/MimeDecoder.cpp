#include "decode/MimeDecoder.h"

#include "base/FileNames.h"
#include "base/MimeFields.h"
#include "decode/DecodedFile.h"
#include "decode/UuDecoder.h"
#include "decode/YencDecoder.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace tolvane {

namespace {

constexpr qsizetype WriteSize = 1 << 20;
// A longer line is read in pieces of this size, so that memory use does not grow with the input.
constexpr qsizetype LinePiece = 64 << 10;
// More continuations of one parameter than any name needs.
constexpr int MostPieces = 1000;
// The header at the top of a body that holdsMime() looks through.
constexpr int MostTopLines = 100;

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArrayView withoutTrailingBlanks(QByteArrayView line)
{
    while (line.endsWith(' ') || line.endsWith('\t'))
        line.chop(1);
    return line;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// The byte of the "=XX" escape at `at`, or -1 when none starts there.
int escapedByte(QByteArrayView text, qsizetype at)
{
    if (text[at] != '=' || at + 2 >= text.size())
        return -1;
    const int high = hexValue(text[at + 1]);
    const int low = hexValue(text[at + 2]);
    return high >= 0 && low >= 0 ? high << 4 | low : -1;
}

struct Parameter {
    QByteArray name;  // in lower case
    QByteArray value;
};

// The parameters of a Content-Type or Content-Disposition value: the quoted
// value of a parameter without its quotes and backslashes; `type` gets what
// comes before them, in lower case.
QList<Parameter> parametersOf(QByteArrayView value, QByteArray* type = nullptr)
{
    qsizetype at = value.indexOf(';');
    if (type)
        *type = (at < 0 ? value : value.first(at)).trimmed().toByteArray().toLower();
    QList<Parameter> found;
    while (at >= 0 && at < value.size()) {
        const qsizetype start = at + 1;
        const qsizetype equals = value.indexOf('=', start);
        const qsizetype next = value.indexOf(';', start);
        if (equals < 0 || (next >= 0 && next < equals)) {
            at = next;  // a parameter without a value
            continue;
        }
        Parameter parameter{value.sliced(start, equals - start).trimmed().toByteArray().toLower(), {}};
        at = equals + 1;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        if (at < value.size() && value[at] == '"') {
            for (++at; at < value.size() && value[at] != '"'; ++at) {
                if (value[at] == '\\' && at + 1 < value.size())
                    ++at;
                parameter.value.append(value[at]);
            }
            at = value.indexOf(';', at);
        } else {
            const qsizetype end = value.indexOf(';', at);
            parameter.value = value.sliced(at, (end < 0 ? value.size() : end) - at).trimmed().toByteArray();
            at = end;
        }
        found.append(std::move(parameter));
    }
    return found;
}

const Parameter* find(const QList<Parameter>& parameters, const QByteArray& name)
{
    for (const Parameter& parameter : parameters)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

// Bytes in the character set a name gave them; unknown sets and bytes that
// do not fit their set are read as any text from outside.
QString textIn(const QByteArray& bytes, const QByteArray& charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString text = decoder(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return textFromBytes(bytes);
}

// The bytes of an encoded word's text: base64 ("B"), or quoted-printable
// with "_" for a blank ("Q").
QByteArray wordBytes(char coding, QByteArrayView text)
{
    if (coding == 'B' || coding == 'b')
        return QByteArray::fromBase64(text.toByteArray());
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (const int byte = escapedByte(text, at); byte >= 0) {
            bytes.append(char(byte));
            at += 2;
        } else {
            bytes.append(text[at] == '_' ? ' ' : text[at]);
        }
    }
    return bytes;
}

// A value with RFC 2047 encoded words (=?charset?B?...?=), as many mail
// programs send a file name; the blanks between two words are no text.
QString wordsDecoded(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)"));
    const QString latin = QString::fromLatin1(value);
    QString text;
    qsizetype after = 0;
    for (const QRegularExpressionMatch& match : word.globalMatch(latin)) {
        const QByteArray between = value.mid(after, match.capturedStart() - after);
        if (after == 0 || !between.trimmed().isEmpty())
            text += textFromBytes(between);
        const QByteArray charset = match.captured(1).section(u'*', 0, 0).toLatin1();  // without its language
        text += textIn(wordBytes(match.captured(2).at(0).toLatin1(), match.captured(3).toLatin1()), charset);
        after = match.capturedEnd();
    }
    return text + textFromBytes(value.mid(after));
}

// An RFC 2231 extended value without its charset'language' opening, which goes to `charset`.
QByteArray afterCharset(const QByteArray& value, QByteArray& charset)
{
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return value;
    charset = value.first(first);
    return value.sliced(second + 1);
}

// A parameter's value as text: plain, or RFC 2231 encoded (name*=), or in
// continued pieces (name*0=, name*1*=, ...).
QString parameterText(const QList<Parameter>& parameters, const QByteArray& name)
{
    QByteArray charset;
    if (const Parameter* encoded = find(parameters, name + '*'))
        return textIn(QByteArray::fromPercentEncoding(afterCharset(encoded->value, charset)), charset);
    QByteArray bytes;
    for (int piece = 0; piece < MostPieces; ++piece) {
        const QByteArray key = name + '*' + QByteArray::number(piece);
        if (const Parameter* encoded = find(parameters, key + '*')) {
            const QByteArray value = piece == 0 ? afterCharset(encoded->value, charset) : encoded->value;
            bytes += QByteArray::fromPercentEncoding(value);
        } else if (const Parameter* plain = find(parameters, key)) {
            bytes += plain->value;
        } else {
            if (piece > 0)
                return textIn(bytes, charset);
            break;
        }
    }
    const Parameter* plain = find(parameters, name);
    return plain ? wordsDecoded(plain->value) : QString();
}

// The name a part gives its file: its disposition's filename, else its type's name.
QString fileNameOf(const MimeFields& fields)
{
    QString name = parameterText(parametersOf(fields.value("Content-Disposition")), "filename");
    if (name.trimmed().isEmpty())
        name = parameterText(parametersOf(fields.value("Content-Type")), "name");
    return name;
}

enum class Coding { Base64, QuotedPrintable, Plain, Unknown };

Coding codingOf(const QByteArray& name)
{
    if (name == "base64")
        return Coding::Base64;
    if (name == "quoted-printable")
        return Coding::QuotedPrintable;
    if (name.isEmpty() || name == "7bit" || name == "8bit" || name == "binary")
        return Coding::Plain;
    return Coding::Unknown;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// How a part's data ended.
enum class End { Boundary, MessageEnd, BrokenOff };

// One attachment being decoded into its file.
class PartFile {
public:
    PartFile(const MimeDecoder::Target& target, const QString& name, const QByteArray& codingName)
        : name_(name), codingName_(codingName), coding_(codingOf(codingName))
    {
        if (coding_ != Coding::Unknown)
            out_.emplace(target.folder, target.subFolder, name);
    }

    // A line, or a piece of a long one; `ends`: the line ends with it.
    void line(QByteArrayView line, bool ends)
    {
        switch (coding_) {
        case Coding::Base64:
            base64Line(line);
            break;
        case Coding::QuotedPrintable:
            quotedLine(line, ends);
            break;
        case Coding::Plain:
            breakLine();
            bytes_.append(line);
            lineBreak_ = ends;
            break;
        case Coding::Unknown:
            return;
        }
        if (bytes_.size() >= WriteSize)
            flush();
    }

    // The line break before a boundary belongs to the boundary; the one at
    // the end of a message to the data.
    MimeDecoder::File finish(End end)
    {
        MimeDecoder::File file{{}, name_, damage(end), {}};
        if (!out_)
            return file;
        if (end == End::MessageEnd)
            breakLine();
        base64Tail();
        flush();
        decoding::NameClashWatch clash;
        if (file.whole())
            file.path = out_->commit();
        else if (written_ > 0)
            file.path = out_->commit(YencDecoder::damagedName(name_));
        file.nameTaken = clash.wanted;
        return file;
    }

private:
    // A line of base64 data; a line with a character that is neither in the
    // alphabet nor "=" nor a blank is text, passed over whole.
    void base64Line(QByteArrayView line)
    {
        if (padding_ > 0)
            return;  // the data ended with its padding
        for (const char c : line)
            if (base64Value(c) < 0 && c != '=' && c != ' ' && c != '\t')
                return;
        for (const char c : line) {
            const int value = base64Value(c);
            if (c == '=') {
                ++padding_;
            } else if (value >= 0 && padding_ == 0) {
                group_ = group_ << 6 | quint32(value);
                if (++characters_ % 4 == 0) {
                    bytes_.append(char(group_ >> 16)).append(char(group_ >> 8)).append(char(group_));
                    group_ = 0;
                }
            }
        }
    }

    // The bytes of a last group shorter than four characters.
    void base64Tail()
    {
        if (coding_ != Coding::Base64)
            return;
        const int left = int(characters_ % 4);
        if (left == 2)
            bytes_.append(char(group_ >> 4));
        else if (left == 3)
            bytes_.append(char(group_ >> 10)).append(char(group_ >> 2));
    }

    // Blanks at the end of a line are not data; a "=" there joins the next line.
    void quotedLine(QByteArrayView line, bool ends)
    {
        breakLine();
        if (ends)
            line = withoutTrailingBlanks(line);
        const bool soft = ends && line.endsWith('=');
        if (soft)
            line.chop(1);
        for (qsizetype at = 0; at < line.size(); ++at) {
            if (const int byte = escapedByte(line, at); byte >= 0) {
                bytes_.append(char(byte));
                at += 2;
            } else {
                bytes_.append(line[at]);  // a "=" that starts no escape stands for itself
            }
        }
        lineBreak_ = ends && !soft;
    }

    void breakLine()
    {
        if (std::exchange(lineBreak_, false))
            bytes_.append('\n');
    }

    void flush()
    {
        out_->write(reinterpret_cast<const unsigned char*>(bytes_.constData()), bytes_.size());
        written_ += bytes_.size();
        bytes_.clear();
    }

    QString damage(End end) const
    {
        if (coding_ == Coding::Unknown)
            return QStringLiteral("it is sent as %1, a transfer encoding this program does not read")
                .arg(QString::fromLatin1(codingName_));
        if (end == End::BrokenOff)
            return QStringLiteral("it breaks off: its closing boundary never came");
        if (coding_ != Coding::Base64)
            return {};
        const int left = int(characters_ % 4);
        if (left == 1 || (padding_ == 0 && left != 0))
            return QStringLiteral("its base64 data ends inside a group of four characters");
        if (padding_ > 0 && left + padding_ != 4)
            return QStringLiteral("its base64 padding does not fit its data");
        return {};
    }

    QString name_;
    QByteArray codingName_;
    Coding coding_;
    std::optional<decoding::OutputFile> out_;
    QByteArray bytes_;  // decoded, not yet written
    qint64 written_ = 0;
    bool lineBreak_ = false;  // a line break is owed before the next line
    quint32 group_ = 0;
    qint64 characters_ = 0;  // base64 characters taken
    int padding_ = 0;
};

// A message read line by line: its parts, nested multiparts and all, each
// attachment into a file of its own.
class Message {
public:
    Message(const MimeDecoder::Target& target, QByteArrayView headerFields) : target_(target)
    {
        const MimeFields fields(headerFields);
        if (fields.sayCodedData())
            open(fields);
    }

    // A line, or a piece of a long one: `starts` and `ends` say which.
    // Only a piece that starts a line can be a boundary or a header field.
    void line(QByteArrayView line, bool starts, bool ends)
    {
        if (!starts) {
            if (state_ == State::Data)
                part_->line(line, ends);
            return;
        }
        if (atBoundary(line))
            return;
        switch (state_) {
        case State::Header:
            if (line.isEmpty())
                open(fields_);
            else
                fields_.take(line);
            break;
        case State::Data:
            part_->line(line, ends);
            break;
        case State::Text:
            break;
        }
    }

    QList<MimeDecoder::File> finish()
    {
        endPart(boundaries_.isEmpty() ? End::MessageEnd : End::BrokenOff);
        return std::move(files_);
    }

private:
    // Header: the fields of a part (or at the top of the body); Data: an
    // attachment's lines; Text: lines that hold no file.
    enum class State { Header, Data, Text };

    // A boundary of any multipart still open ends the part inside it, and
    // every multipart inside that one.
    bool atBoundary(QByteArrayView line)
    {
        if (boundaries_.isEmpty() || !line.startsWith("--"))
            return false;
        const QByteArrayView rest = withoutTrailingBlanks(line.sliced(2));
        for (qsizetype depth = boundaries_.size() - 1; depth >= 0; --depth) {
            const QByteArray& boundary = boundaries_[depth];
            const bool closing = rest.size() == boundary.size() + 2 && rest.startsWith(boundary) && rest.endsWith("--");
            if (!closing && rest != boundary)
                continue;
            endPart(End::Boundary);
            boundaries_.resize(closing ? depth : depth + 1);
            fields_ = MimeFields();
            state_ = closing ? State::Text : State::Header;
            return true;
        }
        return false;
    }

    void open(const MimeFields& fields)
    {
        QByteArray type;
        const QList<Parameter> parameters = parametersOf(fields.value("Content-Type"), &type);
        if (type.startsWith("multipart/")) {
            const Parameter* boundary = find(parameters, "boundary");
            if (boundary && !boundary->value.isEmpty())
                boundaries_.append(boundary->value);
            state_ = State::Text;  // its preamble
            return;
        }
        const QString name = fileNameOf(fields);
        if (name.trimmed().isEmpty() && (type.isEmpty() || type.startsWith("text/") || type.startsWith("message/"))) {
            state_ = State::Text;
            return;
        }
        QString plain = plainFileName(name);
        if (plain.isEmpty())
            plain = target_.fallbackName;
        part_.emplace(target_, plain, fields.value("Content-Transfer-Encoding").trimmed().toLower());
        state_ = State::Data;
    }

    void endPart(End end)
    {
        if (part_)
            files_.append(part_->finish(end));
        part_.reset();
    }

    MimeDecoder::Target target_;
    State state_ = State::Header;
    MimeFields fields_;
    QList<QByteArray> boundaries_;  // of the multiparts open, outermost first
    std::optional<PartFile> part_;
    QList<MimeDecoder::File> files_;
};

// Whether the header at the top of a body, up to its first empty line, says it is coded data.
bool topSaysCodedData(const std::function<bool(QByteArray& line)>& next)
{
    MimeFields fields;
    QByteArray line;
    for (int read = 0; read < MostTopLines && next(line); ++read) {
        const QByteArrayView plain = withoutLineEnd(line);
        if (read == 0 && !MimeFields::opensField(plain))
            return false;
        if (plain.isEmpty())
            break;
        fields.take(plain);
    }
    return fields.sayCodedData();
}

// The lines of a file, the long ones in pieces, each piece that ends its line with its line feed.
std::function<bool(QByteArray& line)> linesOf(QFile& file)
{
    return [&file](QByteArray& line) {
        line = file.readLine(LinePiece);
        return !line.isEmpty();
    };
}

std::function<bool(QByteArray& line)> linesOf(QByteArrayView& input)
{
    return [&input](QByteArray& line) {
        if (input.isEmpty())
            return false;
        const qsizetype feed = input.first(std::min(input.size(), LinePiece)).indexOf('\n');
        const qsizetype length = feed < 0 ? std::min(input.size(), LinePiece) : feed + 1;
        line = input.first(length).toByteArray();
        input = input.sliced(length);
        return true;
    };
}

}  // namespace

QList<MimeDecoder::File> MimeDecoder::decode(const QString& inputPath, QByteArrayView headerFields,
                                             const Target& target)
{
    QFile file(inputPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(Err::DecoderCannotRead,
                      QStringLiteral("The file %1 cannot be read: %2").arg(inputPath, file.errorString()));
    const qint64 size = file.size();
    int told = -1;
    const NextLine lines = linesOf(file);
    const auto report = [&] {
        const int percent = size > 0 ? int(file.pos() * 100 / size) : 100;
        if (progress && percent != told)
            progress(told = percent);
    };
    return run(
        [&](QByteArray& line) {
            const bool more = lines(line);
            report();
            return more;
        },
        headerFields, target);
}

QList<MimeDecoder::File> MimeDecoder::decode(QByteArrayView input, QByteArrayView headerFields, const Target& target)
{
    return run(linesOf(input), headerFields, target);
}

QList<MimeDecoder::File> MimeDecoder::run(const NextLine& next, QByteArrayView headerFields, const Target& target)
{
    Message message(target, headerFields);
    QByteArray line;
    QByteArray following;
    bool more = next(line);
    bool starts = true;
    while (more) {
        more = next(following);
        const bool ends = line.endsWith('\n') || !more;  // the last line may lack its line feed
        message.line(withoutLineEnd(line), starts, ends);
        starts = ends;
        line.swap(following);
    }
    return message.finish();
}

bool MimeDecoder::holdsMime(const QString& inputPath, QByteArrayView headerFields)
{
    if (MimeFields(headerFields).sayCodedData())
        return true;
    QFile file(inputPath);
    return file.open(QIODevice::ReadOnly) && topSaysCodedData(linesOf(file));
}

bool MimeDecoder::holdsMime(QByteArrayView input, QByteArrayView headerFields)
{
    return MimeFields(headerFields).sayCodedData() || topSaysCodedData(linesOf(input));
}

}  // namespace tolvane
