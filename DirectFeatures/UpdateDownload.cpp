/*
 * Runs one transfer as a chain of Qt signals: start() prepares folder, file and hash and sends the
 * request, receive() takes the data as it comes, and complete() judges the result when the reply
 * finishes. Each ending sets m_done before it emits anything, so at most one of finished and
 * failed is reported. m_done is never cleared, which makes an object good for a single download.
 * fail(), cancel() and the destructor share discard() to undo what start() set up.
 */
#include "DirectFeatures/UpdateDownload.h"

#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/UpdateSignature.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stayvant {

// Keeps OpenSSL out of the header. The context may be null when allocation fails; start() checks
// it before use.
struct UpdateDownload::Hash
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

namespace {

// The folder and the ones above it; the folder itself private.
bool makePrivateFolder(const std::filesystem::path &folder, std::string &error)
{
    // Errors from creating the parents are not read here: if a parent is missing, the mkdir()
    // below fails and reports it.
    std::error_code code;
    std::filesystem::create_directories(folder.parent_path(), code);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    // An existing entry passed the mkdir() check, so its kind is tested now. lstat() does not
    // follow links, so a symbolic link is refused even when it points to a folder.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = std::strerror(ENOTDIR);
        return false;
    }
    // A folder that already existed may be open to others, for example 0755; it is narrowed to
    // 0700.
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

UpdateDownload::UpdateDownload(QNetworkAccessManager &network, const QSslConfiguration &ssl,
                               UpdateFeed::Release release, std::filesystem::path folder, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_ssl(std::make_unique<QSslConfiguration>(ssl))
    , m_release(std::move(release))
    , m_folder(std::move(folder))
    , m_hash(std::make_unique<Hash>())
{
}

// An object destroyed in mid-transfer leaves no partial file; after a verified download the file
// stays.
UpdateDownload::~UpdateDownload()
{
    if (!m_done)
        discard();
}

std::filesystem::path UpdateDownload::target() const
{
    return m_folder / ("stayvant-" + std::to_string(m_release.file.build) + ".deb");
}

void UpdateDownload::start()
{
    std::string error;
    if (!makePrivateFolder(m_folder, error))
        return fail(localized("direct.update.error.file", {error}));
    // A package kept from an earlier hand-over may stand there; we replace it with a new file.
    ::unlink(target().c_str());
    // O_EXCL makes the open fail if anything stands at the path again after the unlink, so the
    // data goes only into a file created here.
    m_fd = ::open(target().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return fail(localized("direct.update.error.file", {std::string(std::strerror(errno))}));
    // Set only once our own open succeeded, since discard() deletes the target on the strength of
    // this flag.
    m_created = true;
    if (!m_hash->context || EVP_DigestInit_ex(m_hash->context.get(), EVP_sha256(), nullptr) != 1)
        return fail(localized("direct.update.unverified"));

    QNetworkRequest request(QUrl(QString::fromStdString(m_release.url), QUrl::StrictMode));
    request.setSslConfiguration(*m_ssl);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::complete);
}

void UpdateDownload::receive()
{
    if (m_done || !m_reply)
        return;
    const QByteArray chunk = m_reply->readAll();
    const quint64 size = m_release.file.size;
    // Checked before writing, so the file never outgrows the announced size: with 900 of 1000
    // bytes received, a chunk of 101 fails and none of it is written.
    if (m_received + quint64(chunk.size()) > size)
        return fail(localized("direct.update.unverified"));
    // write() may take only part of the chunk or be interrupted by a signal, so it repeats until
    // every byte is out.
    for (qsizetype written = 0; written < chunk.size();) {
        const ssize_t n = ::write(m_fd, chunk.constData() + written, size_t(chunk.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(localized("direct.update.error.file", {std::string(std::strerror(errno))}));
        written += n;
    }
    EVP_DigestUpdate(m_hash->context.get(), chunk.constData(), size_t(chunk.size()));
    m_received += quint64(chunk.size());
    Q_EMIT progress(m_received, size);
}

void UpdateDownload::complete()
{
    if (m_done || !m_reply)
        return;
    // Picks up data still buffered in the reply. This can fail, or a progress listener may cancel,
    // hence the second look at m_done.
    receive();
    if (m_done)
        return;
    QNetworkReply &reply = *m_reply;
    if (reply.error() != QNetworkReply::NoError)
        return fail(localized("direct.update.error.network", {reply.errorString().toStdString()}));
    // This is the address after any redirects, not the one requested.
    if (reply.url().scheme() != u"https")
        return fail(localized("direct.update.error.insecure"));
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return fail(localized("direct.update.error.network", {reply.attribute(
                                                                   QNetworkRequest::HttpReasonPhraseAttribute)
                                                                   .toString()
                                                                   .toStdString()}));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // receive() has ruled out too many bytes; this catches too few. The digests compare as text,
    // which works because the feed accepts only lower-case hex.
    if (m_received != m_release.file.size || EVP_DigestFinal_ex(m_hash->context.get(), digest, &length) != 1
        || UpdateSignature::lowerHex(std::string_view(reinterpret_cast<const char *>(digest), length))
               != m_release.file.sha256)
        return fail(localized("direct.update.unverified"));
    if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
        m_fd = -1;
        return fail(localized("direct.update.error.file", {std::string(std::strerror(errno))}));
    }
    m_fd = -1;
    m_created = false; // verified: it is kept
    m_done = true;
    m_reply->deleteLater();
    // Emitted last, with m_done set and m_created cleared, so a listener that calls cancel() does
    // not delete the package.
    Q_EMIT finished(QString::fromStdString(target().string()));
}

void UpdateDownload::cancel()
{
    if (m_done)
        return;
    m_done = true;
    discard();
}

// Only the first failure counts. Cleanup comes before the signal, so listeners find the partial
// file already discarded.
void UpdateDownload::fail(const std::string &reason)
{
    if (m_done)
        return;
    m_done = true;
    discard();
    Q_EMIT failed(QString::fromStdString(reason));
}

void UpdateDownload::discard()
{
    if (m_reply) {
        // Disconnecting comes first because abort() emits finished itself, which would call
        // complete() in the middle of the cleanup.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_created) {
        m_created = false;
        ::unlink(target().c_str());
    }
}

} // namespace stayvant
