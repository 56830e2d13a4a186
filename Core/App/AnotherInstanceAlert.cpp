/*
 * Builds a message box with two buttons and ends this copy only when the accept button is the one
 * chosen. The present() without arguments supplies a modal run and QCoreApplication::quit to the
 * other overload, which builds the box and acts on the returned button.
 */
#include "Core/App/AnotherInstanceAlert.h"

#include "Core/Texts/LocalizedText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace stayvant {

namespace {

QString text(TextKey key)
{
    return QString::fromStdString(localized(key));
}

} // namespace

void AnotherInstanceAlert::present()
{
    present(
        [](QMessageBox &alert) -> QAbstractButton * {
            alert.show();
            alert.raise();
            alert.activateWindow();
            alert.exec();
            return alert.clickedButton();
        },
        [] { QCoreApplication::quit(); });
}

void AnotherInstanceAlert::present(const Runner &run, const std::function<void()> &terminate)
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Information);
    alert.setWindowTitle(text("listener.anotherInstance.title"));
    alert.setText(text("listener.anotherInstance.title"));
    alert.setInformativeText(text("listener.anotherInstance"));
    QPushButton *quit = alert.addButton(text("listener.quitThisCopy"), QMessageBox::AcceptRole);
    QPushButton *keepOpen = alert.addButton(text("listener.keepOpen"), QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.setEscapeButton(keepOpen);
    // Compared by pointer, so Escape, which maps to keepOpen, or a null result leaves this copy
    // running.
    if (run(alert) == quit)
        terminate();
}

} // namespace stayvant
