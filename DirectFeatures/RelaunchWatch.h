#pragma once

#include <QFileSystemWatcher>
#include <QObject>

#include <filesystem>
#include <optional>

#include <sys/types.h>

namespace stayvant {

// Tells when the package manager has put a new program in place of ours: it writes the new file
// beside the old one and renames it over, so our path then names another inode.
class RelaunchWatch : public QObject
{
    Q_OBJECT

public:
    explicit RelaunchWatch(std::filesystem::path program, QObject *parent = nullptr);

    bool watching() const { return m_original.has_value(); }

Q_SIGNALS:
    // Once.
    void installed();

private:
    struct Identity
    {
        dev_t device;
        ino_t inode;
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    static std::optional<Identity> identify(const std::filesystem::path &path);
    void look();

    std::filesystem::path m_program;
    std::optional<Identity> m_original;
    QFileSystemWatcher m_watcher;
};

} // namespace stayvant
