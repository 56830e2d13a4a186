#include "Stayvant/HeadlessConsole.h"

#include "Core/App/AppModel.h"
#include "Core/Texts/LocalizedText.h"

#include <cstdio>

namespace stayvant {

HeadlessConsole::HeadlessConsole(AppModel &model, Write write)
    : QObject(&model)
{
    // Told only of real changes: a line for each start of listening.
    QObject::connect(&model, &AppModel::listenerChanged, this, [&model, write = std::move(write)] {
        if (const std::optional<std::uint16_t> port = model.port())
            write(listeningLine(*port));
    });
}

std::string HeadlessConsole::listeningLine(std::uint16_t port)
{
    return "Stayvant is listening on 127.0.0.1:" + std::to_string(port) + " — Ctrl+C to stop\n";
}

std::string HeadlessConsole::anotherInstanceText()
{
    return localized("listener.anotherInstance.title") + "\n" + localized("listener.anotherInstance") + "\n";
}

void HeadlessConsole::writeToStandardError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace stayvant
