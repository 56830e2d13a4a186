#include "Core/Views/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace stayvant {

Clipboard::Clipboard(QObject *parent)
    : QObject(parent)
{
}

void Clipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Cleared first, so no earlier image or file list is left beside the text.
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace stayvant
