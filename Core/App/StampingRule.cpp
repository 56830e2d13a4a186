/*
 * Limits how often a repeated signal time is recorded.
 */
#include "Core/App/StampingRule.h"

namespace stayvant::StampingRule {

bool records(std::optional<Date> last, std::optional<Date> installedAt, Date now)
{
    if (!last)
        return true;
    if (installedAt && *last < *installedAt)
        return true;
    // Exactly 60 seconds records; 59 does not.
    return now - *last >= interval || now < *last;
}

} // namespace stayvant::StampingRule
