#pragma once

#include "filter/FilterDefinition.h"

#include <initializer_list>

namespace tolvane::testing {

// A filter as a test writes it: the words to find and to avoid, the condition
// and the indexes of the checked extensions.
inline FilterDefinition filter(const QString& find, const QString& avoid = {}, bool conditionAnd = false,
                               std::initializer_list<int> extensions = {})
{
    FilterDefinition f;
    f.keywords = find;
    f.avoidKeywords = avoid;
    f.conditionAnd = conditionAnd;
    f.conditionOr = !conditionAnd;
    for (int i : extensions)
        f.extensions[i] = true;
    return f;
}

}  // namespace tolvane::testing
