#pragma once

#include <QString>
#include <stdexcept>

namespace tolvane {

// Error numbers that the central handler tells apart. Everything the program
// does fails with one of these (or with a number the handler passes over).
namespace Err {
constexpr int Overflow = 6;            // a value does not fit its number type
constexpr int DiskFull = 61;
constexpr int NoCurrentRecord = 3021;
constexpr int DuplicateKey = 3022;
constexpr int DecoderFirst = 20001;    // uudecoder failures 20001..20008
constexpr int DecoderBadData = 20001;   // no line of encoded data after the begin line
constexpr int DecoderNoBegin = 20002;   // no begin line
constexpr int DecoderNoEnd = 20003;     // complete data without its end line: the file is kept
constexpr int DecoderTruncated = 20004; // the input ends inside the encoded data
constexpr int DecoderCannotRead = 20005;
constexpr int DecoderCannotWrite = 20006;
constexpr int DecoderUnsafeTarget = 20007;  // the target would be reached through a link
constexpr int DecoderNoName = 20008;    // no usable file name
constexpr int DecoderLast = 20008;
constexpr int SendNotReady = 25036;    // the socket cannot take the send now
constexpr int ConnectionClosed = 25058;
constexpr int NetworkUnreachable = 25050;
constexpr int HostNotFound = 26003;
constexpr int HostLookupFailed = 26005;
constexpr int ConnectionRefused = 25066;
constexpr int FileDialogCancelled = 32755;
constexpr int PrinterError = 482;
constexpr int General = 0;             // anything not classified
}

// The ways a step normally ends without doing anything: a row that is
// already there (a repeat dropped) or no longer there. Nothing was lost.
inline bool isRoutinePass(int number)
{
    return number == Err::NoCurrentRecord || number == Err::DuplicateKey;
}

// A failed step. Thrown by the low-level code, caught by a procedure's Guard.
class Failure : public std::runtime_error {
public:
    Failure(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

    int number() const { return number_; }
    const QString& description() const { return description_; }

private:
    int number_;
    QString description_;
};

}  // namespace tolvane
