/*
 * Sorts the arguments into a request to run, to print the help or version, or to refuse, and
 * builds the texts printed for them. Parsing goes from left to right and returns at the first
 * unknown argument or action, so a refusal wins even over an earlier --help. The autostart marker
 * is accepted but not recorded, since AppWindows reads it from the process arguments itself.
 */
#include "Stayvant/CommandLine.h"

#include "Core/Texts/ShellStrings.h"
#include "Platform/LoginItem.h"
#include "Stayvant/AppWindows.h"

#include <string_view>

namespace stayvant {

namespace {

// The equals sign is part of the prefix, so a bare --action does not match and is refused as an
// unknown option.
const QLatin1String actionOption("--action=");

QString text(std::string_view value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// STAYVANT_VERSION and STAYVANT_BUILD_NUMBER are given by the build; "?" for what it did not know
// (a build number without a git history).
std::string_view orUnknown(std::string_view value)
{
    return value.empty() ? std::string_view("?") : value;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    const QString launchedAtLogin = text(AutostartLoginItem::launchedAtLoginArgument);
    for (const QString &argument : arguments) {
        // With --version --help the request becomes version, and --help then finds it no longer
        // run and changes nothing.
        if (argument == QLatin1String("--help") || argument == QLatin1String("--version")) {
            // Of the two, the first one given decides.
            if (line.request == Request::run)
                line.request = argument == QLatin1String("--help") ? Request::help : Request::version;
        } else if (argument.startsWith(actionOption)) {
            // For --action= this is empty, which is no launcher action and is refused; an empty
            // action in the result therefore means that none was given.
            const QString action = argument.mid(actionOption.size());
            if (!AppWindows::isLauncherAction(action))
                return {Request::refuse, {},
                        QStringLiteral("Stayvant has no action \"%1\"; it knows settings, keep-awake and "
                                       "stop-keeping-awake.")
                            .arg(action)};
            // The first action is kept: --action=settings --action=keep-awake gives settings,
            // though the second name is still checked.
            if (line.action.isEmpty())
                line.action = action;
        } else if (argument != launchedAtLogin) {
            // Only the wording differs: --foo is reported as an option, foo as an argument.
            return {Request::refuse, {},
                    argument.startsWith(QLatin1Char('-'))
                        ? QStringLiteral("Stayvant has no option \"%1\".").arg(argument)
                        : QStringLiteral("Stayvant takes no argument \"%1\".").arg(argument)};
        }
    }
    return line;
}

QString CommandLine::usage()
{
    return QStringLiteral("usage: Stayvant [--action=settings|keep-awake|stop-keeping-awake] [--launched-at-login] "
                          "[--help] [--version]");
}

QString CommandLine::help()
{
    return usage()
           + QStringLiteral(
               "\n\n"
               "Keeps the computer awake while AI coding agents work.\n\n"
               "  --action=ACTION      run a launcher action: settings (open the settings window),\n"
               "                       keep-awake (until told otherwise) or stop-keeping-awake; the\n"
               "                       running copy runs it when there is one\n"
               "  --launched-at-login  started by the autostart entry: no window opens\n"
               "  --help               show this help and exit\n"
               "  --version            show the version and exit\n\n"
               "Qt's standard options, such as -platform NAME, are accepted too.\n");
}

QString CommandLine::versionLine()
{
    // The text follows the configured interface language, so main calls AppLanguage::configure()
    // before this.
    return text(ShellStrings::aboutVersion(orUnknown(STAYVANT_VERSION), orUnknown(STAYVANT_BUILD_NUMBER)));
}

} // namespace stayvant
