/*
 * Carries an update from the timer or the user's request to the installed program. check() fetches
 * the feed, feedArrived() validates it and picks a release, offer() asks the user, download()
 * fetches the package, and handOver() opens it and watches for the new program. m_phase lets one
 * check or download run at a time, and nothing can begin before start(). Failures of an automatic
 * check stay silent; those of a manual one are shown.
 */
#include "DirectFeatures/FeedUpdater.h"

#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/RelaunchWatch.h"
#include "DirectFeatures/UpdateAlerts.h"
#include "DirectFeatures/UpdateDownload.h"
#include "DirectFeatures/UpdateSchedule.h"
#include "Platform/Relauncher.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <unistd.h>

namespace stayvant {

namespace {

// With the automatic checks off, look again this often whether they were turned on.
constexpr Seconds idleLook{3600.0};

} // namespace

FeedUpdater::FeedUpdater(FeedUpdaterSettings settings, FeedUpdaterServices services, QObject *parent)
    : Updater(parent)
    , m_settings(std::move(settings))
    , m_services(std::move(services))
{
    // Clock and scheduler are filled in here because later code uses them unchecked. The other
    // services may stay empty.
    if (!m_services.clock)
        m_services.clock = systemClock();
    if (!m_services.scheduler)
        m_services.scheduler = &Scheduler::system();
    // Plain http is never followed, whatever the server says.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

FeedUpdater::~FeedUpdater()
{
    // Disconnected first: abort() makes the reply emit finished, which would otherwise call
    // feedArrived() on an object being destroyed.
    if (m_feed) {
        m_feed->disconnect(this);
        m_feed->abort();
    }
    if (m_download)
        m_download->cancel();
}

const QSslConfiguration &FeedUpdater::ssl()
{
    if (!m_ssl)
        m_ssl = m_services.ssl ? *m_services.ssl : QSslConfiguration::defaultConfiguration();
    return *m_ssl;
}

void FeedUpdater::start(std::string publicKey)
{
    // A second call changes nothing, not even the key, so only one chain of timers ever runs.
    if (m_started)
        return;
    m_settings.publicKey = std::move(publicKey);
    m_started = true;
    Q_EMIT canCheckChanged(canCheck());
    scheduleAutomatic(UpdateSchedule::firstDelay);
}

bool FeedUpdater::canCheck() const
{
    return m_started && m_phase == Phase::idle;
}

bool FeedUpdater::automaticallyChecks() const
{
    // No store or no stored value means on. The value is looked up first because a missing one
    // must not be taken for a stored false.
    if (!m_services.defaults || !m_services.defaults->object(automaticChecksKey))
        return true;
    return m_services.defaults->boolValue(automaticChecksKey);
}

// Nothing is rescheduled here. Checks turned on again are noticed at the next idle look, up to
// 3600 seconds later.
void FeedUpdater::setAutomaticallyChecks(bool on)
{
    if (m_services.defaults)
        m_services.defaults->set(automaticChecksKey, on);
}

void FeedUpdater::checkForUpdates()
{
    if (canCheck())
        check(true);
}

// Signals only a change of the answer: idle to checking emits false, checking to downloading emits
// nothing.
void FeedUpdater::setPhase(Phase phase)
{
    const bool could = canCheck();
    m_phase = phase;
    if (could != canCheck())
        Q_EMIT canCheckChanged(canCheck());
}

void FeedUpdater::scheduleAutomatic(Seconds delay)
{
    m_services.scheduler->after(delay, this, [this] { automaticTick(); });
}

// Each way out schedules exactly one next tick. A branch without one would end the automatic
// checks until the next launch, and two would double them.
void FeedUpdater::automaticTick()
{
    if (!automaticallyChecks())
        return scheduleAutomatic(idleLook);
    std::optional<Date> last;
    if (m_services.defaults) {
        // A stored value of another type counts as no earlier check.
        if (const auto value = m_services.defaults->object(lastCheckKey))
            if (const Date *date = std::get_if<Date>(&*value))
                last = *date;
    }
    const Seconds wait = UpdateSchedule::untilDue(m_services.clock(), last);
    if (wait > Seconds{0.0})
        return scheduleAutomatic(wait);
    // Busy with a check or a download the user started: try again shortly.
    if (!canCheck())
        return scheduleAutomatic(UpdateSchedule::firstDelay);
    check(false);
    scheduleAutomatic(UpdateSchedule::interval);
}

void FeedUpdater::check(bool manual)
{
    // Written before the result is known, so a failed check counts as well and is not repeated at
    // once. A manual check also puts off the next automatic one.
    if (m_services.defaults)
        m_services.defaults->set(lastCheckKey, m_services.clock());
    setPhase(Phase::checking);
    m_feedBytes.clear();
    m_feedTooLarge = false;

    QNetworkRequest request(QUrl(QString::fromStdString(m_settings.feedUrl), QUrl::StrictMode));
    request.setSslConfiguration(ssl());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_feed = m_network.get(request);
    connect(m_feed, &QNetworkReply::readyRead, this, [this] {
        if (!m_feed || m_feedTooLarge)
            return;
        m_feedBytes += m_feed->readAll();
        // Counted as the data arrives, so an oversized answer is cut off early. The flag is set
        // before abort(), because the finished signal that follows leads to feedArrived(), which
        // reads it.
        if (std::size_t(m_feedBytes.size()) > UpdateFeed::maximumSize) {
            m_feedTooLarge = true;
            m_feedBytes.clear();
            m_feed->abort();
        }
    });
    connect(m_feed, &QNetworkReply::finished, this, [this, manual] { feedArrived(manual); });
}

void FeedUpdater::feedArrived(bool manual)
{
    QNetworkReply *reply = m_feed;
    m_feed = nullptr;
    if (!reply)
        return;
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    if (!m_feedTooLarge && reply->isReadable())
        m_feedBytes += reply->readAll();

    std::optional<std::string> failure;
    std::optional<std::vector<UpdateFeed::Release>> releases;
    // Size comes first: an aborted reply also carries an error and would be reported as a network
    // failure. The second half covers bytes read just above. The scheme is that of the final
    // address, after redirects, and parsing comes last, once the answer has passed the other
    // tests.
    if (m_feedTooLarge || std::size_t(m_feedBytes.size()) > UpdateFeed::maximumSize)
        failure = localized("direct.update.error.feed");
    else if (reply->error() != QNetworkReply::NoError)
        failure = localized("direct.update.error.network", {reply->errorString().toStdString()});
    else if (reply->url().scheme() != u"https")
        failure = localized("direct.update.error.insecure");
    else if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        failure = localized("direct.update.error.feed");
    else if (!(releases = UpdateFeed::parse(std::string_view(m_feedBytes.constData(), std::size_t(m_feedBytes.size())),
                                            m_settings.arch, m_settings.publicKey)))
        failure = localized("direct.update.error.feed");
    m_feedBytes.clear();

    if (failure) {
        setPhase(Phase::idle);
        if (manual && m_services.alerts)
            m_services.alerts->checkFailed(*failure);
        return;
    }
    // A manual check passes no skipped build, so a release the user once skipped is offered again.
    const std::optional<UpdateFeed::Release> newest =
        UpdateFeed::offer(*releases, m_settings.build, manual ? std::nullopt : skippedBuild());
    if (!newest) {
        setPhase(Phase::idle);
        if (manual && m_services.alerts)
            m_services.alerts->upToDate(m_settings.version);
        return;
    }
    offer(*newest, manual);
}

// The phase stays checking while the question is open, so no other check can begin. Without alerts
// nobody can answer, and the release is let go.
void FeedUpdater::offer(const UpdateFeed::Release &release, bool)
{
    if (!m_services.alerts)
        return setPhase(Phase::idle);
    const bool canInstall = m_settings.form == InstallationForm::package;
    for (;;) {
        switch (m_services.alerts->available(release.file.version, m_settings.version, release.notes.has_value(),
                                             canInstall)) {
        // Presumes that notes exist; the alerts were told so in the call above.
        case UpdateAlerts::Choice::releaseNotes:
            // The notes open beside the question, which stays.
            openUrl(QUrl(QString::fromStdString(*release.notes)));
            continue;
        case UpdateAlerts::Choice::skip:
            // Stored as a signed 64-bit number, the one type skippedBuild() accepts.
            if (m_services.defaults)
                m_services.defaults->set(skippedBuildKey, std::int64_t(release.file.build));
            return setPhase(Phase::idle);
        case UpdateAlerts::Choice::later:
            return setPhase(Phase::idle);
        case UpdateAlerts::Choice::install:
            if (canInstall)
                return download(release);
            return setPhase(Phase::idle);
        }
    }
}

// Reached only through offer(), which has made sure that there are alerts.
void FeedUpdater::download(const UpdateFeed::Release &release)
{
    setPhase(Phase::downloading);
    m_download = std::make_unique<UpdateDownload>(m_network, ssl(), release, m_settings.downloadFolder);
    // Copied because the release belongs to feedArrived(), which has returned by the time the
    // download ends.
    const std::string version = release.file.version;
    connect(m_download.get(), &UpdateDownload::progress, this, [this](quint64 received, quint64 total) {
        if (m_services.alerts)
            m_services.alerts->progress(received, total);
    });
    connect(m_download.get(), &UpdateDownload::finished, this, [this, version](const QString &path) {
        // The download is emitting this signal, so it may not be deleted on the spot. release()
        // also empties m_download, which turns a late cancel into a no-op.
        m_download.release()->deleteLater();
        m_services.alerts->closeProgress();
        handOver(path.toStdString(), version);
    });
    connect(m_download.get(), &UpdateDownload::failed, this, [this](const QString &reason) {
        m_download.release()->deleteLater();
        m_services.alerts->closeProgress();
        setPhase(Phase::idle);
        m_services.alerts->downloadFailed(reason.toStdString());
    });
    m_services.alerts->showProgress(version, [this] {
        if (!m_download)
            return;
        m_download->cancel();
        m_download.release()->deleteLater();
        m_services.alerts->closeProgress();
        setPhase(Phase::idle);
    });
    // Empty if the cancel action already ran while the progress window was being shown.
    if (m_download)
        m_download->start();
}

void FeedUpdater::handOver(const std::string &path, const std::string &version)
{
    setPhase(Phase::idle);
    // Whether an installer took the file cannot be told: say where it is and how to install it.
    openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    m_services.alerts->saved(path);
    // A watch still running is kept, as the program's path does not change; otherwise a new one
    // takes its place.
    if (m_relaunchWatch && m_relaunchWatch->watching())
        return;
    m_relaunchWatch = std::make_unique<RelaunchWatch>(m_settings.program);
    // A refusal leaves the running program as it is. On consent the relauncher gets our process id
    // while we still run, and only then does the program quit.
    connect(m_relaunchWatch.get(), &RelaunchWatch::installed, this, [this, version] {
        if (!m_services.alerts->installed(version))
            return;
        if (m_services.relauncher)
            m_services.relauncher->relaunch(::getpid(), m_settings.program, std::nullopt);
        // Queued, so this handler returns before the application quits.
        if (m_services.quit)
            m_services.quit();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

void FeedUpdater::openUrl(const QUrl &url)
{
    if (m_services.openUrl)
        m_services.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

std::optional<std::uint64_t> FeedUpdater::skippedBuild() const
{
    if (!m_services.defaults)
        return std::nullopt;
    const auto value = m_services.defaults->object(skippedBuildKey);
    if (!value)
        return std::nullopt;
    // A negative number counts as nothing skipped: -1 would turn into 18446744073709551615 as an
    // unsigned build.
    if (const std::int64_t *number = std::get_if<std::int64_t>(&*value); number && *number >= 0)
        return std::uint64_t(*number);
    return std::nullopt;
}

} // namespace stayvant
