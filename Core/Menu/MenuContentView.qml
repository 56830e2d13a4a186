import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Stayvant.Views

// What the tray popover and the Status window show: whether the computer is kept awake and why,
// the manual keep-awake, settings and Quit, the warnings, and the sessions and holds with their
// watch buttons. Everything comes from the presenter; taller than the screen allows, it scrolls.
ScrollView {
    id: view

    required property AppModel model
    required property WindowCoordinator windows

    readonly property MenuContentPresenter presenter: MenuContentPresenter {
        model: view.model
        windows: view.windows
    }

    // A pressed timer button goes away with its row: the keyboard moves on to what replaces it,
    // Stop, or the first duration after Stop, so that a screen reader follows. A view that took
    // the keyboard itself (the editor) keeps it.
    readonly property string manualSection: presenter.manualSection
    // Once the section's new row is shown, and a view that comes with it has taken the keyboard.
    onManualSectionChanged: refocus.restart()
    Timer {
        id: refocus
        interval: 0
        onTriggered: {
            const current = view.Window.activeFocusItem;
            if (!view.Window.active || (current && current.visible && current.activeFocusOnTab))
                return;
            const target = stopButton.visible ? stopButton
                                              : durationRow.visible ? durationRow.nextItemInFocusChain(true) : null;
            if (target)
                target.forceActiveFocus(Qt.TabFocusReason);
        }
    }

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 2 * 14
    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    padding: 14

    ColumnLayout {
        id: column
        width: view.availableWidth
        spacing: 12

        // Header: the cup, the title and a two-line subtitle.
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            SymbolImage {
                objectName: "headerSymbol"
                symbol: view.presenter.holding ? "cup.and.heat.waves.fill" : "cup.and.saucer"
                size: 22
                color: view.presenter.holding ? Theme.accent : Theme.secondary
                Layout.preferredWidth: 28
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    objectName: "menuTitle"
                    text: view.presenter.title
                    font: Theme.headline
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Math.floor(Theme.headline.pixelSize * 0.8)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                }
                Label {
                    id: subtitle
                    objectName: "menuSubtitle"
                    text: view.presenter.subtitle
                    font: Theme.subheadline
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    // Two lines' height always, so the menu does not jump; never less than its own
                    // lines take, or they would be cut. A line's height is that of this text's
                    // script and fallback fonts, not of the first font's metrics.
                    Layout.preferredHeight: Math.max(implicitHeight, 2 * oneLine.implicitHeight)
                    verticalAlignment: Text.AlignTop
                    Text {
                        id: oneLine
                        visible: false
                        text: subtitle.text
                        font: subtitle.font
                    }
                }
            }
        }

        MenuSeparator {
            Layout.fillWidth: true
            padding: 0
        }

        // The edition's panel, in place of the middle part.
        Loader {
            id: panel
            objectName: "panelContent"
            visible: view.presenter.showsPanel
            Layout.fillWidth: true
            function load() {
                if (view.presenter.showsPanel)
                    setSource(view.presenter.panelComponent, view.presenter.panelProperties);
                else
                    source = "";
            }
            Component.onCompleted: load()
            Connections {
                target: view.presenter
                function onPanelViewChanged() {
                    panel.load();
                }
            }
        }
        MenuSeparator {
            visible: view.presenter.showsPanel
            Layout.fillWidth: true
            padding: 0
        }

        // The normal middle part.
        ColumnLayout {
            objectName: "middlePart"
            visible: !view.presenter.showsPanel
            spacing: 12
            Layout.fillWidth: true

            ColumnLayout {
                objectName: "manualSection"
                spacing: 6
                Layout.fillWidth: true

                Label {
                    text: Texts.text("menu.manual.header")
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                    Accessible.role: Accessible.Heading
                }

                RowLayout {
                    objectName: "manualRunning"
                    visible: view.presenter.manualSection === "running"
                    Layout.fillWidth: true
                    Label {
                        objectName: "manualText"
                        text: view.presenter.manualText
                        font: Theme.callout
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                    }
                    ActionButton {
                        id: stopButton
                        objectName: "stopButton"
                        text: Texts.text("menu.manual.stop")
                        onClicked: view.presenter.stopManual()
                    }
                }

                Loader {
                    objectName: "editorLoader"
                    active: view.presenter.editor !== null
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: CustomDurationEditorView {
                        // The component sees the view at run time; the linter of 6.4 does not follow ids into it.
                        editor: view.presenter.editor // qmllint disable unqualified
                    }
                    // Opened, it takes the keyboard focus: a number can be typed and Return starts.
                    onLoaded: item.forceActiveFocus() // qmllint disable
                }

                RowLayout {
                    id: durationRow
                    objectName: "durationButtons"
                    visible: view.presenter.manualSection === "buttons"
                    spacing: 6
                    Layout.fillWidth: true
                    Repeater {
                        model: view.presenter.durationButtons
                        ActionButton {
                            required property var modelData
                            // The delegate sees the view at run time; the linter of 6.4 does not follow ids into it.
                            readonly property MenuContentPresenter presenter: view.presenter // qmllint disable unqualified
                            objectName: "durationButton" + modelData.minutes
                            text: modelData.label
                            // The row shares out what is left; no button gets less than its text.
                            Layout.fillWidth: true
                            Layout.minimumWidth: implicitContentWidth + leftPadding + rightPadding
                            onClicked: presenter.keepAwake(modelData.minutes)
                        }
                    }
                    ActionButton {
                        id: moreButton

                        // Made at the first press: the popover opens no slower for it.
                        property Menu menu: null

                        objectName: "moreButton"
                        text: Texts.text("menu.manual.more") + " ▾"
                        Accessible.name: Texts.text("menu.manual.more")
                        Layout.minimumWidth: implicitWidth
                        // Under the button's leading edge, moved as far as it must to stay inside the window.
                        onClicked: {
                            if (!menu)
                                menu = moreMenu.createObject(moreButton);
                            menu.popup(moreButton, view.LayoutMirroring.enabled ? moreButton.width - menu.width : 0,
                                       moreButton.height);
                        }
                    }
                }

                // A menu inside the window, so that a screen reader finds its rows.
                Component {
                    id: moreMenu

                    Menu {
                        id: menu

                        // The component sees the view at run time; the linter of 6.4 does not follow ids into it.
                        readonly property MenuContentPresenter presenter: view.presenter // qmllint disable unqualified

                        objectName: "moreMenu"

                        // The keyboard lands on the first row, which a screen reader then reads.
                        onOpened: currentIndex = 0

                        Instantiator {
                            model: menu.presenter.moreDurations
                            delegate: MenuItem {
                                required property var modelData
                                // The delegate sees the view at run time; the linter of 6.4 does not follow ids into it.
                                readonly property MenuContentPresenter presenter: view.presenter // qmllint disable unqualified
                                objectName: "moreDuration" + modelData.minutes
                                text: modelData.label
                                onTriggered: presenter.keepAwake(modelData.minutes)
                            }
                            onObjectAdded: (index, item) => menu.insertItem(index, item)
                            onObjectRemoved: (index, item) => menu.removeItem(item)
                        }
                        MenuSeparator {}
                        MenuItem {
                            objectName: "moreUntilOff"
                            text: Texts.text("menu.manual.untilOff")
                            onTriggered: menu.presenter.keepAwakeIndefinitely()
                        }
                        MenuItem {
                            objectName: "moreCustom"
                            text: Texts.text("menu.manual.custom")
                            onTriggered: menu.presenter.editCustomDuration()
                        }
                    }
                }
            }

            MenuSeparator {
                Layout.fillWidth: true
                padding: 0
            }

            // Footer: settings, the edition's item, support, and Quit at the trailing edge.
            RowLayout {
                objectName: "footer"
                Layout.fillWidth: true
                ActionButton {
                    objectName: "settingsButton"
                    flat: true
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    contentItem: SymbolImage {
                        symbol: "gearshape"
                        size: 16
                        color: Theme.primary
                    }
                    Accessible.name: Texts.text("menu.settings")
                    ToolTip.text: Texts.text("menu.settings")
                    ToolTip.visible: hovered
                    onClicked: view.presenter.showSettings("general")
                }
                EditionView {
                    objectName: "menuItems"
                    model: view.model
                    slot: "menuItems"
                }
                ActionButton {
                    objectName: "supportButton"
                    visible: view.presenter.showsSupport
                    flat: true
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    contentItem: SymbolImage {
                        symbol: "cup.and.heat.waves"
                        size: 16
                        color: Theme.primary
                    }
                    Accessible.name: Texts.text("support.button")
                    ToolTip.text: Texts.text("support.button")
                    ToolTip.visible: hovered
                    onClicked: view.presenter.showSettings("about")
                }
                Item {
                    Layout.fillWidth: true
                }
                ActionButton {
                    objectName: "quitButton"
                    text: Texts.text("menu.quit")
                    onClicked: view.presenter.quit()
                }
            }

            MenuSeparator {
                Layout.fillWidth: true
                padding: 0
            }

            WarningBox {
                objectName: "listenerWarning"
                visible: view.presenter.listenerWarning !== ""
                text: view.presenter.listenerWarning
                showsActions: view.presenter.listenerActionTitle !== ""
                ActionButton {
                    objectName: "listenerAction"
                    visible: view.presenter.listenerActionTitle !== ""
                    text: view.presenter.listenerActionTitle
                    onClicked: view.presenter.moveToAnotherPort()
                }
            }

            HiddenIconNotice {
                objectName: "hiddenIconNotice"
                visible: view.presenter.showsHiddenIconNotice
                coordinator: view.windows
                compact: true
                Layout.fillWidth: true
            }

            WarningBox {
                objectName: "batteryWarning"
                visible: view.presenter.batteryWarning !== ""
                text: view.presenter.batteryWarning
            }

            ActionButton {
                objectName: "integrationsLink"
                visible: view.presenter.integrationsAttention !== ""
                flat: true
                padding: 0
                Accessible.name: view.presenter.integrationsAttention
                contentItem: RowLayout {
                    spacing: 4
                    SymbolImage {
                        symbol: "exclamationmark.triangle.fill"
                        size: 14
                        color: Theme.orange
                    }
                    Label {
                        text: view.presenter.integrationsAttention
                        color: Theme.orange
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Layout.fillWidth: true
                onClicked: view.presenter.showSettings("integrations")
            }
        }

        // Sessions and holds.
        ColumnLayout {
            objectName: "sessionsSection"
            spacing: 6
            Layout.fillWidth: true

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "sessionsHeader"
                    text: Texts.text("menu.sessions.header")
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                    Accessible.role: Accessible.Heading
                }
                Item {
                    Layout.fillWidth: true
                }
                ActionButton {
                    objectName: "panelLink"
                    visible: view.presenter.showsPanelLink
                    flat: true
                    padding: 0
                    Accessible.name: view.presenter.panelTitle
                    contentItem: RowLayout {
                        spacing: 4
                        SymbolImage {
                            symbol: view.presenter.panelSymbol
                            size: 12
                            color: Theme.accent
                        }
                        Label {
                            text: view.presenter.panelTitle
                            font: Theme.caption
                            color: Theme.accent
                        }
                    }
                    onClicked: view.presenter.openPanel()
                }
            }

            Label {
                objectName: "sessionsNone"
                visible: view.presenter.sessionsEmpty
                text: Texts.text("menu.sessions.none")
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }

            Repeater {
                objectName: "taskRows"
                model: view.presenter.rows
                TaskRow {
                    onToggled: position => view.presenter.toggle(position)
                }
            }
        }
    }
}
