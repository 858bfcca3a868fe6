/*
 * Tests length and brackets first, then each byte between them.
 */
#include "base/MessageId.h"

#include <algorithm>

namespace tolvane {

bool isMessageId(QByteArrayView id)
{
    // The minimum of 3 turns away "<>", which has nothing inside.
    if (id.size() < 3 || id.size() > MessageIdMaximum || id.front() != '<' || id.back() != '>')
        return false;
    const QByteArrayView inner = id.sliced(1, id.size() - 2);
    return std::all_of(inner.begin(), inner.end(), [](char c) { return c > ' ' && c < 0x7f && c != '>'; });
}

}  // namespace tolvane
