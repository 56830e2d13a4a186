#pragma once

#include "Core/App/AppModel.h"
#include "Core/Engine/Date.h"
#include "Core/Menu/CustomDurationEditor.h"
#include "Core/Menu/TaskRowModel.h"
#include "Core/Menu/WindowCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace stayvant {

// What the menu content shows, from the application model, the menu state and the window
// coordinator, as texts and flags; and what its controls do. One per shown menu content (the
// popover's, the Status window's), made by the view, so a change of language makes it anew.
//
// Its clock is a tick every 30 seconds from when it is given both objects: each tick reads the
// model's clock, moves the rows' elapsed times to it and re-checks the editor's Start. Nothing else
// here is driven by the clock. Main thread; the model and the coordinator are held weakly.
class MenuContentPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(stayvant::AppModel *model READ model WRITE setModel NOTIFY modelChanged REQUIRED)
    Q_PROPERTY(stayvant::WindowCoordinator *windows READ windows WRITE setWindows NOTIFY windowsChanged REQUIRED)

    Q_PROPERTY(bool holding READ holding NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY contentChanged)
    // Empty when there is no warning, or no button.
    Q_PROPERTY(QString listenerWarning READ listenerWarning NOTIFY contentChanged)
    Q_PROPERTY(QString listenerActionTitle READ listenerActionTitle NOTIFY contentChanged)
    Q_PROPERTY(bool showsHiddenIconNotice READ showsHiddenIconNotice NOTIFY contentChanged)
    Q_PROPERTY(QString batteryWarning READ batteryWarning NOTIFY contentChanged)
    Q_PROPERTY(QString integrationsAttention READ integrationsAttention NOTIFY contentChanged)
    // "running", "editor" or "buttons".
    Q_PROPERTY(QString manualSection READ manualSection NOTIFY contentChanged)
    Q_PROPERTY(QString manualText READ manualText NOTIFY contentChanged)
    // {minutes, label} for each duration button, and for each duration of the "More" menu.
    Q_PROPERTY(QVariantList durationButtons READ durationButtons CONSTANT)
    Q_PROPERTY(QVariantList moreDurations READ moreDurations CONSTANT)
    // The edition's panel: shown in place of the middle part, or offered by a link.
    Q_PROPERTY(bool showsPanel READ showsPanel NOTIFY contentChanged)
    Q_PROPERTY(bool showsPanelLink READ showsPanelLink NOTIFY contentChanged)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY contentChanged)
    Q_PROPERTY(QString panelSymbol READ panelSymbol NOTIFY contentChanged)
    // The shown panel's component and its properties; empty while it is not shown.
    Q_PROPERTY(QUrl panelComponent READ panelComponent NOTIFY panelViewChanged)
    Q_PROPERTY(QVariantMap panelProperties READ panelProperties NOTIFY panelViewChanged)
    // The edition's footer item, and whether it offers a donation view (the support button).
    Q_PROPERTY(QVariantMap menuItemsView READ menuItemsView NOTIFY modelChanged)
    Q_PROPERTY(bool showsSupport READ showsSupport NOTIFY modelChanged)
    Q_PROPERTY(bool sessionsEmpty READ sessionsEmpty NOTIFY contentChanged)
    Q_PROPERTY(stayvant::TaskRowModel *rows READ rows CONSTANT)
    // Present while the section shows the editor.
    Q_PROPERTY(stayvant::CustomDurationEditor *editor READ editor NOTIFY editorChanged)

public:
    static constexpr Seconds tickInterval{30.0};

    explicit MenuContentPresenter(QObject *parent = nullptr);
    ~MenuContentPresenter() override;

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);
    WindowCoordinator *windows() const { return m_windows; }
    void setWindows(WindowCoordinator *windows);

    bool holding() const { return m_holding; }
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString listenerWarning() const { return m_listenerWarning; }
    QString listenerActionTitle() const { return m_listenerActionTitle; }
    bool showsHiddenIconNotice() const { return m_showsHiddenIconNotice; }
    QString batteryWarning() const { return m_batteryWarning; }
    QString integrationsAttention() const { return m_integrationsAttention; }
    QString manualSection() const { return m_manualSection; }
    QString manualText() const { return m_manualText; }
    QVariantList durationButtons() const;
    QVariantList moreDurations() const;
    bool showsPanel() const { return m_showsPanel; }
    bool showsPanelLink() const { return m_showsPanelLink; }
    QString panelTitle() const { return m_panelTitle; }
    QString panelSymbol() const { return m_panelSymbol; }
    // {component, properties} of the shown panel; empty while it is not shown.
    QVariantMap panelView() const { return m_panelView; }
    QUrl panelComponent() const { return m_panelView.value(QStringLiteral("component")).toUrl(); }
    QVariantMap panelProperties() const { return m_panelView.value(QStringLiteral("properties")).toMap(); }
    QVariantMap menuItemsView() const;
    bool showsSupport() const;
    bool sessionsEmpty() const { return m_rows.rowCount() == 0; }
    TaskRowModel *rows() { return &m_rows; }
    CustomDurationEditor *editor() const { return m_editor; }
    // The timeline's moment: the model's clock at the last tick.
    Date now() const { return m_now; }

    Q_INVOKABLE void keepAwake(int minutes);
    Q_INVOKABLE void keepAwakeIndefinitely();
    Q_INVOKABLE void stopManual();
    Q_INVOKABLE void editCustomDuration();
    Q_INVOKABLE void moveToAnotherPort();
    // "general", "integrations" or "about".
    Q_INVOKABLE void showSettings(const QString &tab);
    Q_INVOKABLE void openPanel();
    // The row's watch/ignore button: the item becomes the opposite of what the row shows.
    Q_INVOKABLE void toggle(int row);
    // Asks the application to end in a later turn, through its normal termination.
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void modelChanged();
    void windowsChanged();
    void contentChanged();
    void editorChanged();
    void panelViewChanged();

private:
    void begin();
    void refresh();
    void refreshRows();
    void tick();
    void updateEditor(bool wanted);

    QPointer<AppModel> m_model;
    QPointer<WindowCoordinator> m_windows;
    bool m_begun = false;
    Date m_now{};

    bool m_holding = false;
    QString m_title;
    QString m_subtitle;
    QString m_listenerWarning;
    QString m_listenerActionTitle;
    bool m_showsHiddenIconNotice = false;
    QString m_batteryWarning;
    QString m_integrationsAttention;
    QString m_manualSection;
    QString m_manualText;
    bool m_showsPanel = false;
    bool m_showsPanelLink = false;
    QString m_panelTitle;
    QString m_panelSymbol;
    QVariantMap m_panelView;
    bool m_sessionsEmpty = true;

    TaskRowModel m_rows;
    QPointer<CustomDurationEditor> m_editor;
};

} // namespace stayvant
