#include "Core/Settings/AboutPresenter.h"

#include "Core/Settings/SettingsPresentation.h"
#include "Core/Texts/ShellStrings.h"

#include <QDesktopServices>
#include <QUrl>

#include <optional>
#include <string_view>

namespace stayvant {

namespace {

// Given by the build: the project's version, and the number of commits of the source it was
// configured from (none without a git history).
std::optional<std::string_view> configured(std::string_view value)
{
    return value.empty() ? std::nullopt : std::optional(value);
}

#ifndef STAYVANT_VERSION
#define STAYVANT_VERSION ""
#endif
#ifndef STAYVANT_BUILD_NUMBER
#define STAYVANT_BUILD_NUMBER ""
#endif

} // namespace

AboutPresenter::AboutPresenter(QObject *parent)
    : QObject(parent)
{
}

QString AboutPresenter::versionLine()
{
    return QString::fromStdString(
        SettingsPresentation::versionLine(configured(STAYVANT_VERSION), configured(STAYVANT_BUILD_NUMBER)));
}

QString AboutPresenter::developerPage()
{
    return QString::fromStdString(ShellStrings::developerPage());
}

void AboutPresenter::openDeveloperPage()
{
    QDesktopServices::openUrl(QUrl(developerPage()));
}

} // namespace stayvant
