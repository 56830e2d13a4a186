#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace stayvant {

class AppModel;

// Without a display nothing the application draws is seen, so what a user starting it from a
// terminal must know goes to standard error: where it listens, or that another copy runs and this
// one stays idle. Main thread only.
class HeadlessConsole : public QObject
{
public:
    using Write = std::function<void(std::string_view text)>;

    // Writes one line each time the model's listener starts listening. A child of the model.
    explicit HeadlessConsole(AppModel &model, Write write = &writeToStandardError);

    static std::string listeningLine(std::uint16_t port);
    // The another-copy alert's title and explanation, one line each.
    static std::string anotherInstanceText();

    static void writeToStandardError(std::string_view text);
};

} // namespace stayvant
