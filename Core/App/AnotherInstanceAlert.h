#pragma once

#include <functional>

class QAbstractButton;
class QMessageBox;

namespace stayvant {

// Tells the user that another copy of the application is already running, and offers to quit this
// one.
class AnotherInstanceAlert
{
public:
    AnotherInstanceAlert() = delete;

    // Runs the alert modally and gives the button that was chosen.
    using Runner = std::function<QAbstractButton *(QMessageBox &alert)>;

    // Shows the alert; "Quit This Copy" asks the application to quit the normal way.
    static void present();
    // The same with the modal run and the quitting supplied by the caller.
    static void present(const Runner &run, const std::function<void()> &terminate);
};

} // namespace stayvant
