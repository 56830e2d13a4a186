/*
 * Puts the stages of an update on screen as Qt windows and turns button clicks into return values.
 * Apart from the progress window, each question or notice is a box built on the stack and run with
 * exec(), so the call returns only once the user has closed it. The progress window does not
 * block: showProgress() opens it, progress() moves its bar and closeProgress() destroys it, with
 * m_progress owning it in between.
 */
#include "DirectFeatures/UpdateAlerts.h"

#include "Core/Texts/LocalizedText.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace stayvant {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

void inform(QMessageBox::Icon icon, const std::string &title, const std::string &text)
{
    QMessageBox box(icon, QStringLiteral("Stayvant"), q(title));
    box.setInformativeText(q(text));
    box.exec();
}

} // namespace

// Holds the Qt dialog by value, so the header needs only a forward declaration and no Qt include.
struct MessageBoxUpdateAlerts::Progress
{
    QProgressDialog dialog;
};

// Both are defined here, not in the header, because the unique_ptr can destroy a Progress only
// where that type is complete.
MessageBoxUpdateAlerts::MessageBoxUpdateAlerts() = default;
MessageBoxUpdateAlerts::~MessageBoxUpdateAlerts() = default;

void MessageBoxUpdateAlerts::upToDate(const std::string &version)
{
    inform(QMessageBox::Information, localized("direct.update.upToDate"),
           localized("direct.update.upToDate.text", {version}));
}

void MessageBoxUpdateAlerts::checkFailed(const std::string &reason)
{
    inform(QMessageBox::Warning, localized("direct.update.checkFailed"), reason);
}

UpdateAlerts::Choice MessageBoxUpdateAlerts::available(const std::string &version,
                                                       const std::string &currentVersion, bool hasNotes,
                                                       bool canInstall)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Stayvant"), q(localized("direct.update.available")));
    box.setInformativeText(q(localized("direct.update.available.text", {version, currentVersion})));
    // A button that does not apply is not created and its pointer stays null; the comparisons
    // after exec() test for that first.
    QPushButton *install = canInstall ? box.addButton(q(localized("direct.update.install")), QMessageBox::AcceptRole)
                                      : nullptr;
    QPushButton *later = box.addButton(q(localized("direct.update.later")), QMessageBox::RejectRole);
    QPushButton *skip = box.addButton(q(localized("direct.update.skip")), QMessageBox::DestructiveRole);
    QPushButton *notes =
        hasNotes ? box.addButton(q(localized("direct.update.notes")), QMessageBox::HelpRole) : nullptr;
    box.setDefaultButton(install ? install : later);
    // Escape and the window's close button count as Later, so dismissing the question never skips
    // a release.
    box.setEscapeButton(later);
    box.exec();
    const QAbstractButton *clicked = box.clickedButton();
    if (install && clicked == install)
        return Choice::install;
    if (clicked == skip)
        return Choice::skip;
    if (notes && clicked == notes)
        return Choice::releaseNotes;
    return Choice::later;
}

void MessageBoxUpdateAlerts::showProgress(const std::string &version, std::function<void()> cancel)
{
    m_progress = std::make_unique<Progress>();
    QProgressDialog &dialog = m_progress->dialog;
    dialog.setWindowTitle(QStringLiteral("Stayvant"));
    dialog.setLabelText(q(localized("direct.update.downloading", {version})));
    dialog.setCancelButtonText(q(localized("direct.cancel")));
    // With either default left on, the dialog would reset itself when the bar reaches its maximum;
    // it has to stay until closeProgress().
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    // The dialog is also the connection's context, so the callback is dropped together with the
    // dialog.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, std::move(cancel));
    dialog.show();
}

void MessageBoxUpdateAlerts::progress(std::uint64_t received, std::uint64_t total)
{
    // A report that arrives before showProgress() or after closeProgress() is ignored.
    if (!m_progress)
        return;
    // The dialog counts in int: show per mille.
    m_progress->dialog.setMaximum(1000);
    // Multiplying before dividing keeps the fraction: 1,500,000 of 6,000,000 bytes gives 250. The
    // cap holds the value at 1000 at most, and a total of zero shows an empty bar instead of
    // dividing by zero.
    m_progress->dialog.setValue(total == 0 ? 0 : int(std::min<std::uint64_t>(received, total) * 1000 / total));
}

void MessageBoxUpdateAlerts::closeProgress()
{
    m_progress.reset();
}

void MessageBoxUpdateAlerts::downloadFailed(const std::string &reason)
{
    inform(QMessageBox::Warning, localized("direct.update.downloadFailed"), reason);
}

void MessageBoxUpdateAlerts::saved(const std::string &path)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Stayvant"), q(localized("direct.update.saved", {path, path})));
    // Lets the user select the path and copy it.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

bool MessageBoxUpdateAlerts::installed(const std::string &version)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Stayvant"), q(localized("direct.update.installed", {version})));
    QPushButton *relaunch = box.addButton(q(localized("direct.update.relaunch")), QMessageBox::AcceptRole);
    QPushButton *later = box.addButton(q(localized("direct.update.later")), QMessageBox::RejectRole);
    box.setDefaultButton(relaunch);
    box.setEscapeButton(later);
    box.exec();
    // Later and Escape both give false.
    return box.clickedButton() == relaunch;
}

} // namespace stayvant
