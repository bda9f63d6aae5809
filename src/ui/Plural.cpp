#include "ui/Plural.h"

namespace orv::ui {

QString pluralForm(std::int64_t count, const QString& one, const QString& few,
                   const QString& many) {
    // The remainder is taken before the sign is dropped, so no count can overflow.
    const std::int64_t lastTwo = count % 100 < 0 ? -(count % 100) : count % 100;
    const std::int64_t last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

QString countText(std::int64_t count, const QString& one, const QString& few, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') + pluralForm(count, one, few, many);
}

} // namespace orv::ui
