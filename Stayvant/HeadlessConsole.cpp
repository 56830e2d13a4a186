/*
 * Turns the model's listener changes into text for a terminal. Each change leads to at most one
 * write: the address when the model has a port, otherwise the warning if there is one, otherwise
 * nothing. The text builders are static, so the another-copy notice can be printed without a
 * console object.
 */
#include "Stayvant/HeadlessConsole.h"

#include "Core/App/AppModel.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"

#include <cstdio>

namespace stayvant {

// The connected lambda owns the write function and refers to the model; being the model's child,
// the console cannot outlive it unless it is given another parent.
HeadlessConsole::HeadlessConsole(AppModel &model, Write write)
    : QObject(&model)
{
    // Told only of real changes: a line for each start of listening, each conflict, each failure.
    QObject::connect(&model, &AppModel::listenerChanged, this, [&model, write = std::move(write)] {
        if (const std::optional<std::uint16_t> port = model.port())
            write(listeningLine(*port));
        else if (const std::string warning = warningText(model); !warning.empty())
            write(warning);
    });
}

std::string HeadlessConsole::listeningLine(std::uint16_t port)
{
    return "Stayvant is listening on 127.0.0.1:" + std::to_string(port) + " — Ctrl+C to stop\n";
}

std::string HeadlessConsole::warningText(const AppModel &model)
{
    const ListenerStatus &status = model.listener();
    if (const auto *failed = std::get_if<ListenerStatus::Failed>(&status.value))
        return ShellStrings::listenerFailed(failed->message) + "\n";
    const auto *conflict = std::get_if<ListenerStatus::PortConflict>(&status.value);
    if (!conflict)
        return {};
    // The conflict's hooks flag picks both the warning and the advice, so the two must be changed
    // together.
    const std::string warning =
        conflict->hooks ? ShellStrings::listenerPortConflict(conflict->port)
                        : ShellStrings::listenerPortConflictTerminal(conflict->port, model.shellFunctionManaged());
    const std::string move =
        localized(conflict->hooks ? TextKey("listener.useAnotherPort") : TextKey("listener.useAnotherPort.terminal"));
    return warning + "\n" + ShellStrings::listenerPortConflictResolve(conflict->port, move) + "\n";
}

std::string HeadlessConsole::anotherInstanceText()
{
    return localized("listener.anotherInstance.title") + "\n" + localized("listener.anotherInstance") + "\n";
}

void HeadlessConsole::writeToStandardError(std::string_view text)
{
    // Written by length, since a string_view need not end in a zero byte.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace stayvant
