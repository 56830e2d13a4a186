#pragma once

#include <QString>
#include <QStringList>

namespace stayvant {

// What the arguments left after Qt took its own ask for. Qt's options (-platform, -style, the
// session manager's -session…) never reach here; anything else the program does not know is refused
// before anything starts.
struct CommandLine
{
    enum class Request { run, help, version, refuse };

    Request request = Request::run;
    // run: the launcher action asked for with --action=, empty for none.
    QString action;
    // refuse: what was wrong, one line.
    QString problem;

    // The arguments without the program itself.
    static CommandLine parse(const QStringList &arguments);

    // One line naming every option.
    static QString usage();
    // The usage with what each option does.
    static QString help();
    // The About tab's version line, in the interface language.
    static QString versionLine();
};

} // namespace stayvant
