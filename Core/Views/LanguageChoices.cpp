/*
 * Offers the languages for the picker and applies the choice without keeping any state. The static
 * functions read and write AppLanguage directly, so every instance shows the same. choose emits
 * nothing itself: changed is raised when the shared LanguageObserver reports a new revision, and
 * the bindings then read again.
 */
#include "Core/Views/LanguageChoices.h"

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LanguageObserver.h"
#include "Core/Texts/ShellStrings.h"

namespace stayvant {

namespace {

// A string_view need not end in a null character, so the length is passed along.
QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The code must have an entry in nativeNames, so a newly supported language needs its name there
// too.
QString endonym(std::string_view code)
{
    return q(AppLanguage::nativeNames().at(code));
}

QString automaticTitle()
{
    return QString::fromStdString(ShellStrings::settingsLanguageAutomatic(
        std::string(AppLanguage::nativeNames().at(AppLanguage::automaticChoice()))));
}

} // namespace

LanguageChoices::LanguageChoices(QObject *parent)
    : QObject(parent)
{
    connect(&LanguageObserver::shared(), &LanguageObserver::revisionChanged, this, &LanguageChoices::changed);
}

// The order is fixed: automatic, separator, then the languages as AppLanguage::supported lists
// them. Three languages would give five rows.
std::vector<LanguageChoices::Row> LanguageChoices::rows()
{
    std::vector<Row> rows;
    rows.push_back({QString(), automaticTitle(), false});
    rows.push_back({QString(), QString(), true});
    for (const std::string_view code : AppLanguage::supported)
        rows.push_back({q(code), endonym(code), false});
    return rows;
}

QString LanguageChoices::selection()
{
    return QString::fromStdString(AppLanguage::selection().value_or(std::string()));
}

QString LanguageChoices::title()
{
    const std::optional<std::string> chosen = AppLanguage::selection();
    return chosen ? endonym(*chosen) : automaticTitle();
}

void LanguageChoices::choose(const QString &code)
{
    if (code.isEmpty())
        AppLanguage::select(std::nullopt);
    else
        AppLanguage::select(code.toStdString());
}

// The separator is tested before the empty code because both it and the automatic row have one;
// the other way round, both would get the key "automatic".
QVariantList LanguageChoices::rowMaps()
{
    QVariantList maps;
    for (const Row &row : rows()) {
        // A name for finding the row: its code, "automatic" or "separator".
        const QString key = row.separator         ? QStringLiteral("separator")
                            : row.code.isEmpty() ? QStringLiteral("automatic")
                                                 : row.code;
        maps.append(QVariantMap{{QStringLiteral("code"), row.code},
                                {QStringLiteral("key"), key},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("separator"), row.separator}});
    }
    return maps;
}

} // namespace stayvant
