#include "Core/Texts/SystemLocale.h"

#include <QLocale>
#include <QStringList>

namespace stayvant {

std::vector<std::string> QtSystemLocale::preferredLanguages() const
{
    std::vector<std::string> languages;
    for (const QString &language : QLocale::system().uiLanguages())
        languages.push_back(language.toStdString());
    return languages;
}

std::optional<std::string> QtSystemLocale::regionCode() const
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return std::nullopt;
    return QLocale::territoryToCode(territory).toStdString();
}

HourCycle QtSystemLocale::hourCycle() const
{
    // The short time format spells the hour "h" on a 12-hour clock and "H" on a 24-hour one.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    return format.contains(QLatin1Char('h')) && !format.contains(QLatin1Char('H')) ? HourCycle::h12
                                                                                   : HourCycle::h23;
}

} // namespace stayvant
