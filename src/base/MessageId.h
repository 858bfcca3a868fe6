#pragma once

#include <QByteArrayView>

namespace tolvane {

// The longest message-id a server has to take: the brackets and 248 bytes between them.
constexpr qsizetype MessageIdMaximum = 250;

// Whether `id` is a message-id as NNTP carries it: "<", one or more printable
// ASCII characters other than ">" (no blank, no control character), ">", at
// most MessageIdMaximum bytes in all. Only such an id is ever put on a command line.
bool isMessageId(QByteArrayView id);

}  // namespace tolvane
