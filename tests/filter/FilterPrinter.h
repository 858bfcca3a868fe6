#pragma once

#include "filter/FilterDefinition.h"

#include <ostream>

namespace tolvane {

// Found by GoogleTest next to the type, for readable failures.
inline void PrintTo(const FilterDefinition& f, std::ostream* out)
{
    *out << "{find \"" << f.keywords.toStdString() << "\", avoid \"" << f.avoidKeywords.toStdString()
         << "\", and " << f.conditionAnd << ", or " << f.conditionOr << ", ext ";
    for (bool e : f.extensions)
        *out << e;
    *out << '}';
}

}  // namespace tolvane
