/*
 * Shows folder-picking dialogs and reports each result through a callback. Opening a dialog
 * returns at once; its finished signal later runs the completion with a path or with nothing. Open
 * dialogs sit in m_dialogs, which the destructor uses to delete those still waiting.
 */
#include "Core/Integrations/OpenPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace stayvant {

FileDialogOpenPanel::~FileDialogOpenPanel()
{
    // Disconnecting comes before deleting, since a finished handler running here would erase from
    // the list this loop is walking.
    for (QFileDialog *dialog : m_dialogs) {
        // No completion once the panel's owner is gone.
        dialog->disconnect();
        delete dialog;
    }
}

void FileDialogOpenPanel::begin(const OpenPanelRequest &request, OpenPanelCompletion done)
{
    auto *dialog = new QFileDialog;
    dialog->setWindowTitle(QString::fromStdString(request.message));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setDirectory(QString::fromStdString(request.startingFolder.string()));
    m_dialogs.push_back(dialog);

    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [this, dialog, done = std::move(done)](int result) {
                         // Off the list before the completion runs, so a completion that destroys
                         // the panel cannot delete this dialog a second time.
                         std::erase(m_dialogs, dialog);
                         // Deletion waits for the event loop, so the dialog can still be read
                         // below.
                         dialog->deleteLater();
                         const QStringList chosen = dialog->selectedFiles();
                         if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
                             done(std::nullopt);
                         else
                             done(std::filesystem::path(chosen.first().toStdString()));
                     });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace stayvant
