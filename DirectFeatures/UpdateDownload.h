#pragma once

#include "DirectFeatures/UpdateFeed.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;

namespace stayvant {

// Downloads one release's package into a private folder: a new file only this user may read,
// hashed as it arrives and cut off at the announced size. Only a file whose size and SHA-256 match
// the signed statement is kept; on any failure or a cancel the file is deleted.
class UpdateDownload : public QObject
{
    Q_OBJECT

public:
    UpdateDownload(QNetworkAccessManager &network, const QSslConfiguration &ssl, UpdateFeed::Release release,
                   std::filesystem::path folder, QObject *parent = nullptr);
    ~UpdateDownload() override;

    // The package's path in the folder: stayvant-<build>.deb.
    std::filesystem::path target() const;

    void start();
    // Stops the transfer and deletes the file; nothing is reported after it.
    void cancel();

Q_SIGNALS:
    void progress(quint64 received, quint64 total);
    void finished(const QString &path);
    void failed(const QString &reason);

private:
    struct Hash;

    void receive();
    void complete();
    void fail(const std::string &reason);
    void discard();

    QNetworkAccessManager &m_network;
    std::unique_ptr<QSslConfiguration> m_ssl;
    UpdateFeed::Release m_release;
    std::filesystem::path m_folder;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<Hash> m_hash;
    int m_fd = -1;
    bool m_created = false;
    quint64 m_received = 0;
    bool m_done = false;
};

} // namespace stayvant
