#include "Platform/Trash.h"

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace stayvant {

bool XdgTrash::moveToTrash(const std::filesystem::path &path, std::string *error)
{
    // Without the data folder Qt reports success yet moves the item into ./files of the working
    // folder: make it first, private as the desktop would.
    const std::string dataHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    std::error_code ignored;
    if (!dataHome.empty() && !std::filesystem::exists(dataHome, ignored)) {
        std::filesystem::create_directories(std::filesystem::path(dataHome).parent_path(), ignored);
        if (::mkdir(dataHome.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
    }
    QFile file(QString::fromStdString(path.string()));
    if (file.moveToTrash())
        return true;
    if (error)
        *error = file.errorString().toStdString();
    return false;
}

bool FakeTrash::moveToTrash(const std::filesystem::path &path, std::string *error)
{
    if (fails) {
        if (error)
            *error = "The trash is not available";
        return false;
    }
    trashed.push_back(path);
    return true;
}

} // namespace stayvant
