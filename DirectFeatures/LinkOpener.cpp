#include "DirectFeatures/LinkOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace stayvant {

void LinkOpener::open(const QString &url) const
{
    QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

} // namespace stayvant
