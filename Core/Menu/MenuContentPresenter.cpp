/*
 * Turns the state of the model, the window coordinator and the activity snapshot into the texts,
 * flags and task rows that the menu shows. Work starts once both the model and the coordinator
 * have been set. Their signals lead to a refresh that recomputes every field and notifies only on
 * a difference, while a repeating tick moves the time shown by the rows and the editor. User
 * actions do not touch the fields: they go to the model or the coordinator, whose signals bring
 * the result back.
 */
#include "Core/Menu/MenuContentPresenter.h"

#include "Core/App/EditionFeatures.h"
#include "Core/Integrations/IntegrationsModel.h"
#include "Core/Menu/MenuActivity.h"
#include "Core/Menu/MenuContentRules.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Views/EditionSlots.h"
#include "Platform/Scheduler.h"

#include <QCoreApplication>

#include <functional>
#include <utility>

namespace stayvant {

namespace rules = MenuContentRules;

namespace {

QString qstring(const std::string &text)
{
    return QString::fromStdString(text);
}

// {minutes, label} for each duration, labelled by `label`.
template <typename Durations, typename Label>
QVariantList durationItems(const Durations &durations, Label label)
{
    QVariantList items;
    for (const int minutes : durations)
        items.push_back(QVariantMap{{QStringLiteral("minutes"), minutes}, {QStringLiteral("label"), qstring(label(minutes))}});
    return items;
}

} // namespace

MenuContentPresenter::MenuContentPresenter(QObject *parent)
    : QObject(parent)
{
}

MenuContentPresenter::~MenuContentPresenter() = default;

// Takes the first model that is not null and ignores every later call, so the connections made in
// begin never have to be undone. Model and coordinator may be set in either order; the second one
// starts the work.
void MenuContentPresenter::setModel(AppModel *model)
{
    if (model == m_model || !model || m_model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
    begin();
}

void MenuContentPresenter::setWindows(WindowCoordinator *windows)
{
    if (windows == m_windows || !windows || m_windows)
        return;
    m_windows = windows;
    Q_EMIT windowsChanged();
    begin();
}

// Once both are there: follow them, take the first moment and start the clock.
void MenuContentPresenter::begin()
{
    if (m_begun || !m_model || !m_windows)
        return;
    m_begun = true;
    // One handler serves all these signals, since refresh compares each field with its stored
    // value and stays quiet when nothing differs.
    const auto changed = [this] { refresh(); };
    for (const auto signal :
         {&AppModel::manualChanged, &AppModel::listenerChanged, &AppModel::shellFunctionManagedChanged,
          &AppModel::sleepAllowedByBatteryChanged, &AppModel::batteryThresholdChanged})
        connect(m_model, signal, this, changed);
    connect(&m_model->integrations(), &IntegrationsModel::statusesChanged, this, changed);
    for (const auto signal :
         {&WindowCoordinator::isMenuBarIconHiddenChanged, &WindowCoordinator::isEditingCustomDurationChanged,
          &WindowCoordinator::isShowingMenuPanelChanged, &WindowCoordinator::placementChanged})
        connect(m_windows, signal, this, changed);
    MenuActivity &activity = m_windows->activity();
    for (const auto signal : {&MenuActivity::sessionsChanged, &MenuActivity::holdsChanged,
                              &MenuActivity::ignoredSessionsChanged, &MenuActivity::ignoredHoldsChanged,
                              &MenuActivity::isHoldingChanged})
        connect(&activity, signal, this, [this] {
            // The rows come first because refresh reads their count to tell whether the list is
            // empty.
            refreshRows();
            refresh();
        });

    m_now = m_model->now();
    // The rows get their moment before their first content, so they are not filled without a time
    // to measure against.
    m_rows.setNow(m_now);
    refreshRows();
    refresh();
    // The scheduler fires once for each call, so tick has to ask for the next one itself.
    m_windows->scheduler().after(tickInterval, this, [this] { tick(); });
}

// Moves only the time forward; texts and rows are not rebuilt here. When the model or the
// coordinator is gone it returns without asking for another tick, which ends the clock.
void MenuContentPresenter::tick()
{
    if (!m_model || !m_windows)
        return;
    m_now = m_model->now();
    m_rows.setNow(m_now);
    if (m_editor)
        m_editor->setNow(m_now);
    m_windows->scheduler().after(tickInterval, this, [this] { tick(); });
}

void MenuContentPresenter::refreshRows()
{
    if (!m_windows)
        return;
    // Reads the throttled snapshot, not the model, so the rows agree with the counts and the title
    // taken from the same snapshot.
    const MenuActivity &activity = m_windows->activity();
    std::vector<TaskRowItem> items;
    items.reserve(activity.sessions().size() + activity.holds().size());
    // Sessions come before holds, each group in the snapshot's order. The key is kept as the row's
    // target, and toggle later uses it to find what was pressed.
    for (const ActiveSession &session : activity.sessions()) {
        items.push_back({session.key, rules::sessionRow(session.key.source, session.state),
                         activity.ignoredSessions().contains(session.key)});
    }
    for (const auto &[key, hold] : activity.holds())
        items.push_back({key, rules::holdRow(hold), activity.ignoredHolds().contains(key)});
    m_rows.update(std::move(items));
}

// Recomputes all fields on any signal. The fields are stored first and the signals sent
// afterwards, so a listener does not see a mix of old and new values.
void MenuContentPresenter::refresh()
{
    if (!m_model || !m_windows)
        return;
    const AppModel &model = *m_model;
    const WindowCoordinator &windows = *m_windows;
    const MenuActivity &activity = windows.activity();

    bool changed = false;
    // Records a change only when the value differs, so many stores lead to one contentChanged, or
    // to none.
    const auto store = [&changed](auto &field, auto value) {
        if (field == value)
            return;
        field = std::move(value);
        changed = true;
    };

    store(m_holding, activity.isHolding());
    store(m_title, qstring(rules::title(activity.isHolding())));
    store(m_subtitle, qstring(rules::subtitle({activity.watchedCount(), activity.terminalNames(),
                                               activity.watchedProcessNames(), model.manual(),
                                               !activity.sessions().empty() || !activity.holds().empty()})));
    const auto warning = rules::listenerWarning(model.listener(), model.shellFunctionManaged());
    // Without a warning both the text and the action title become empty, so no old text stays
    // behind.
    store(m_listenerWarning, warning ? qstring(warning->text) : QString());
    store(m_listenerActionTitle, warning ? qstring(warning->actionTitle) : QString());
    store(m_showsHiddenIconNotice, rules::showsHiddenIconNotice(windows.isMenuBarIconHidden(), windows.placement()));
    store(m_batteryWarning,
          qstring(rules::batteryWarning(model.sleepAllowedByBattery(), model.batteryThreshold()).value_or("")));
    store(m_integrationsAttention,
          qstring(rules::integrationsAttention(model.integrations().needingAttention().size()).value_or("")));

    const rules::ManualSection section = rules::manualSection(model.isManualActive(), windows.isEditingCustomDuration());
    static const QString sectionNames[] = {QStringLiteral("running"), QStringLiteral("editor"),
                                           QStringLiteral("buttons")};
    // The section's value is the index, so the names must stay in the order of the enumerators and
    // a new section needs its own entry.
    store(m_manualSection, sectionNames[int(section)]);
    store(m_manualText, qstring(rules::manualRunningText(model.manual())));

    const std::optional<MenuPanel> panel = m_model->edition().menuPanel(*m_model);
    const bool showsPanel = panel && windows.isShowingMenuPanel();
    // The link and the panel exclude each other, and an edition without a panel shows neither.
    store(m_showsPanelLink, panel && !windows.isShowingMenuPanel());
    store(m_panelTitle, panel ? qstring(panel->buttonTitle()) : QString());
    store(m_panelSymbol, panel ? qstring(panel->symbol()) : QString());
    const bool panelShownChanged = showsPanel != m_showsPanel;
    // The view is rebuilt only when the panel appears or disappears. Building it on every refresh
    // would replace a panel that is in use.
    if (panelShownChanged) {
        m_showsPanel = showsPanel;
        m_panelView.clear();
        if (showsPanel) {
            // The panel closes itself through the coordinator, which it must not keep alive.
            m_panelView = EditionSlots::loaderForm(panel->content()([weak = m_windows] {
                if (weak)
                    weak->setShowingMenuPanel(false);
            }));
        }
        changed = true;
    }
    store(m_sessionsEmpty, m_rows.rowCount() == 0);

    // An open panel hides the editor even while the coordinator still says that a duration is
    // being edited.
    updateEditor(section == rules::ManualSection::editor && !showsPanel);
    if (changed)
        Q_EMIT contentChanged();
    // Sent apart from contentChanged, so an ordinary text change does not make the panel's view be
    // read again.
    if (panelShownChanged)
        Q_EMIT panelViewChanged();
}

// The editor is made when it comes on screen and dropped when it leaves.
void MenuContentPresenter::updateEditor(bool wanted)
{
    // Does nothing when the editor is already as wanted; otherwise each refresh would throw away
    // the values the user has chosen so far.
    if (wanted == bool(m_editor))
        return;
    if (wanted) {
        m_editor = new CustomDurationEditor(*m_model, m_model->now(), [weak = m_windows] {
            if (weak)
                weak->setEditingCustomDuration(false);
        }, this);
        m_editor->setNow(m_now);
    } else {
        // The view lets go of it first.
        CustomDurationEditor *old = m_editor;
        // The request to close can come from the editor's own callback, while one of its methods
        // is still running. It is therefore detached and announced first, and deleted only in a
        // later turn.
        m_editor = nullptr;
        Q_EMIT editorChanged();
        old->deleteLater();
        return;
    }
    Q_EMIT editorChanged();
}

QVariantList MenuContentPresenter::durationButtons() const
{
    return durationItems(rules::buttonMinutes, &ShellStrings::minutesAbbreviated);
}

QVariantList MenuContentPresenter::moreDurations() const
{
    return durationItems(rules::moreMinutes, &ShellStrings::minutesWide);
}

QVariantMap MenuContentPresenter::menuItemsView() const
{
    return m_model ? EditionSlots::loaderForm(m_model->edition().menuItems()) : QVariantMap();
}

bool MenuContentPresenter::showsSupport() const
{
    return m_model && m_model->edition().donationView().has_value();
}

void MenuContentPresenter::keepAwake(int minutes)
{
    // Zero and negative values are dropped here. An empty optional, as passed by
    // keepAwakeIndefinitely, is the only way to ask for no end.
    if (m_model && minutes > 0)
        m_model->keepAwake(std::optional<std::int64_t>(minutes));
}

void MenuContentPresenter::keepAwakeIndefinitely()
{
    if (m_model)
        m_model->keepAwake(std::optional<std::int64_t>());
}

void MenuContentPresenter::stopManual()
{
    if (m_model)
        m_model->stopManual();
}

void MenuContentPresenter::editCustomDuration()
{
    if (m_windows)
        m_windows->setEditingCustomDuration(true);
}

void MenuContentPresenter::moveToAnotherPort()
{
    if (m_model)
        m_model->moveToAnotherPort();
}

void MenuContentPresenter::showSettings(const QString &tab)
{
    if (!m_windows)
        return;
    // A name that is not known here, the empty one included, opens the general tab.
    if (tab == QLatin1String("integrations"))
        m_windows->showSettings(SettingsTab::integrations);
    else if (tab == QLatin1String("about"))
        m_windows->showSettings(SettingsTab::about);
    else
        m_windows->showSettings(SettingsTab::general);
}

void MenuContentPresenter::openPanel()
{
    if (!m_windows)
        return;
    // Ends editing first, so closing the panel later does not bring the editor back.
    m_windows->setEditingCustomDuration(false);
    m_windows->setShowingMenuPanel(true);
}

void MenuContentPresenter::toggle(int row)
{
    // The row may have gone between drawing and pressing, in which case the press has no effect.
    const TaskRowItem *item = m_rows.item(row);
    if (!item || !m_model)
        return;
    // The new state follows from the row as it was shown. The row itself is not changed here: the
    // model's change comes back through the activity snapshot, up to a second later.
    const bool ignore = rules::taskToggle(item->ignored).ignoreOnPress;
    // A target holds either a session's key or a hold's key as a string, and its type picks the
    // matching overload.
    if (const auto *session = std::get_if<SessionKey>(&item->target))
        m_model->setIgnored(ignore, *session);
    else
        m_model->setIgnored(ignore, std::get<std::string>(item->target));
}

void MenuContentPresenter::quit()
{
    // Not from inside the button's handler: the content goes away with the application.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace stayvant
