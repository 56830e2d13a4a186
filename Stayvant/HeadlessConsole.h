#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace stayvant {

class AppModel;

// Without a display nothing the application draws is seen, so what a user starting it from a
// terminal must know goes to standard error: where it listens, that its port is taken or it cannot
// listen at all, or that another copy runs and this one stays idle. Main thread only.
class HeadlessConsole : public QObject
{
public:
    using Write = std::function<void(std::string_view text)>;

    // Writes each time the model's listener starts listening, runs into a port conflict or fails.
    // A child of the model.
    explicit HeadlessConsole(AppModel &model, Write write = &writeToStandardError);

    static std::string listeningLine(std::uint16_t port);
    // The warning the menu shows for the listener's state, with what to do about it where a
    // terminal user can do something; empty while it starts, listens or waits for another copy.
    static std::string warningText(const AppModel &model);
    // The another-copy alert's title and explanation, one line each.
    static std::string anotherInstanceText();

    static void writeToStandardError(std::string_view text);
};

} // namespace stayvant
