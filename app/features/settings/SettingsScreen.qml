import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// The settings tab: subscription, promo code, exclusions, kill switch, account and about.
Rectangle {
    id: screen

    // The screen's controller (a SettingsController; tests hand in a stand-in).
    property QtObject controller: null
    // What makes the app picker's list; tests hand in their own.
    property Component pickerControllerComponent: Component { AppPickerController {} }
    property bool isTv: Tv.isTv
    // The promo block and the Telegram button are only for windows up to 800 px wide.
    property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool narrow: windowWidth <= 800

    property bool subscriptionExpanded: false
    property bool exclusionsExpanded: false

    readonly property string exclusionsHelp: "Split Tunneling — сайты и приложения из этого списка работают без VPN.\n\n"
        + "Например, российские банки и Госуслуги могут не работать через зарубежный VPN."
    readonly property string killSwitchHelp: "Блокирует весь интернет если VPN соединение внезапно оборвётся.\n\n"
        + "Это защищает ваш реальный IP от утечки."

    readonly property alias messageBar: messageBar
    readonly property alias helpDialog: helpDialog
    readonly property alias addSiteDialog: addSiteDialog
    readonly property alias pickerLoader: pickerLoader
    readonly property alias promoField: promoField
    readonly property alias flickable: flickable

    signal navigate(string location)

    function showTooltip(text) {
        helpDialog.showText(text)
    }

    function showAppPicker() {
        pickerLoader.active = true
    }

    // Keeps the focused row in view when the focus moves by keys.
    function reveal(item) {
        if (!item || !flickable.contentItem || !item.mapToItem)
            return
        let node = item
        while (node && node !== flickable.contentItem)
            node = node.parent
        if (!node)
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top - 16)
        else if (top + item.height > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(flickable.contentHeight - flickable.height,
                                          top + item.height - flickable.height + 16)
    }

    color: "#080808"
    focus: true

    Component.onCompleted: controller.open()

    Keys.onUpPressed: (event) => {
        const previous = nextItemInFocusChain(false)
        if (previous) previous.forceActiveFocus(Qt.BacktabFocusReason)
    }
    Keys.onDownPressed: (event) => {
        const following = nextItemInFocusChain(true)
        if (following) following.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: screen.controller
        function onMessage(text, isError, durationMs, replace) {
            messageBar.show(text, isError, durationMs, replace)
        }
        function onPromoAccepted() { promoField.text = "" }
        function onSignedOut() { screen.navigate("/login") }
    }

    // The profile is read again after the first frame and whenever the app comes back.
    Connections {
        id: firstFrame
        target: screen.Window.window
        function onFrameSwapped() { firstFrame.fire() }
        function onActiveFocusItemChanged() { screen.reveal(screen.Window.window.activeFocusItem) }
        function fire() {
            if (!firstFrame.enabled)
                return
            firstFrame.enabled = false
            screen.controller.refreshProfile()
        }
    }
    Timer {
        interval: 250
        running: true
        onTriggered: firstFrame.fire()
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                screen.controller.refreshProfile()
        }
    }

    // App bar.
    Item {
        id: appBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Настройки"
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        id: panel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        // Clear of the floating navigation bar.
        anchors.bottomMargin: 84
        radius: 20
        color: "#0E0E0E"
        clip: true

        Flickable {
            id: flickable
            objectName: "settingsList"
            anchors.fill: parent
            contentWidth: width
            contentHeight: content.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            ColumnLayout {
                id: content
                x: 12
                y: 4
                width: flickable.width - 24
                spacing: 8

                SectionHeader {
                    title: "Подписка"
                }

                Card {
                    id: subscriptionCard
                    objectName: "subscriptionCard"
                    Layout.fillWidth: true
                    expanded: screen.subscriptionExpanded
                    onTapped: screen.subscriptionExpanded = !screen.subscriptionExpanded
                    header: subscriptionHeader
                    body: subscriptionBody
                }

                ColumnLayout {
                    id: promoBlock
                    objectName: "promoBlock"
                    visible: screen.narrow
                    Layout.fillWidth: true
                    Layout.maximumWidth: 800
                    Layout.topMargin: 8
                    spacing: 8

                    Text {
                        text: "Промокод"
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        TextField {
                            id: promoField
                            objectName: "promoField"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 48
                            placeholderText: "Введите промокод"
                            placeholderTextColor: "#757575"
                            color: "white"
                            font.pixelSize: 15
                            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                            Material.accent: "#E53935"
                            // Codes are written in capitals; typed letters become capitals.
                            onTextEdited: {
                                const upper = text.toUpperCase()
                                if (upper !== text) {
                                    const position = cursorPosition
                                    text = upper
                                    cursorPosition = position
                                }
                            }
                            onAccepted: screen.controller.applyPromo(text)
                        }

                        Rectangle {
                            id: promoApply
                            objectName: "promoApply"
                            readonly property bool enabled_: !screen.controller.promoLoading
                            Layout.preferredWidth: Math.max(120, applyLabel.implicitWidth + 32)
                            Layout.preferredHeight: 48
                            radius: 12
                            color: applyArea.pressed ? "#C62828" : "#E53935"
                            opacity: enabled_ ? 1 : 0.6
                            activeFocusOnTab: true
                            border.width: screen.isTv && activeFocus ? 2 : 0
                            border.color: "white"
                            Keys.onReturnPressed: if (enabled_) screen.controller.applyPromo(promoField.text)
                            Keys.onEnterPressed: if (enabled_) screen.controller.applyPromo(promoField.text)

                            Text {
                                id: applyLabel
                                anchors.centerIn: parent
                                visible: !screen.controller.promoLoading
                                text: "Применить"
                                color: "white"
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            BusyIndicator {
                                objectName: "promoRing"
                                anchors.centerIn: parent
                                width: 24
                                height: 24
                                visible: screen.controller.promoLoading
                                running: visible
                                Material.accent: "white"
                            }
                            MouseArea {
                                id: applyArea
                                anchors.fill: parent
                                enabled: promoApply.enabled_
                                onClicked: screen.controller.applyPromo(promoField.text)
                            }
                        }
                    }

                    Text {
                        objectName: "promoError"
                        Layout.fillWidth: true
                        visible: screen.controller.promoError !== ""
                        text: screen.controller.promoError
                        color: "#E53935"
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "promoSuccess"
                        Layout.fillWidth: true
                        visible: screen.controller.promoSuccess !== ""
                        text: screen.controller.promoSuccess
                        color: "#4CAF50"
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }

                SectionHeader {
                    title: "Исключения (Split Tunneling)"
                    tooltip: screen.exclusionsHelp
                    onHelpRequested: (text) => screen.showTooltip(text)
                }

                Card {
                    id: exclusionsCard
                    objectName: "exclusionsCard"
                    Layout.fillWidth: true
                    expanded: screen.exclusionsExpanded
                    onTapped: screen.exclusionsExpanded = !screen.exclusionsExpanded
                    header: exclusionsHeader
                    body: exclusionsBody
                }

                SectionHeader {
                    title: "VPN"
                }

                Rectangle {
                    id: killSwitchRow
                    objectName: "killSwitchRow"
                    Layout.fillWidth: true
                    implicitHeight: 72
                    radius: 16
                    color: "#161616"
                    border.width: 1
                    border.color: screen.controller.killSwitch ? Qt.rgba(0.898, 0.224, 0.208, 0.4)
                                                               : Qt.rgba(1, 1, 1, 0.07)
                    Behavior on border.color { ColorAnimation { duration: 300 } }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 14

                        SettingsGlyph {
                            glyph: "\ue9e0"
                            size: 26
                            color: screen.controller.killSwitch ? "#E53935" : "#757575"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Row {
                                spacing: 8
                                Text {
                                    text: "Kill Switch"
                                    color: "white"
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                }
                                HelpMark {
                                    objectName: "killSwitchHelp"
                                    anchors.verticalCenter: parent.verticalCenter
                                    onClicked: screen.showTooltip(screen.killSwitchHelp)
                                }
                            }
                            Text {
                                objectName: "killSwitchState"
                                Layout.fillWidth: true
                                text: screen.controller.killSwitch ? "Включён" : "Выключен"
                                color: "#9E9E9E"
                                font.pixelSize: 12
                            }
                        }
                        TvFocusSwitch {
                            objectName: "killSwitch"
                            value: screen.controller.killSwitch
                            onChangeRequested: (on) => screen.controller.setKillSwitch(on)
                        }
                    }
                }

                SectionHeader {
                    title: "Аккаунт"
                }

                Rectangle {
                    objectName: "accountPanel"
                    Layout.fillWidth: true
                    implicitHeight: accountColumn.implicitHeight + 8
                    radius: 16
                    color: "#161616"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.07)

                    ColumnLayout {
                        id: accountColumn
                        x: 0
                        y: 4
                        width: parent.width
                        spacing: 0

                        SettingsRow {
                            objectName: "emailRow"
                            Layout.fillWidth: true
                            visible: screen.controller.email !== ""
                            glyph: "\ue0be"
                            caption: "Email"
                            value: screen.controller.email
                            onActivated: screen.controller.copyEmail()
                        }
                        SettingsRow {
                            objectName: "telegramRow"
                            Layout.fillWidth: true
                            visible: screen.controller.hasTelegramId
                            glyph: "\ue163"
                            glyphColor: "#229ED9"
                            caption: "Telegram ID"
                            value: screen.controller.telegramId
                            onActivated: screen.controller.copyTelegramId()
                        }
                        ColumnLayout {
                            objectName: "telegramBind"
                            visible: !screen.controller.hasTelegramId && screen.narrow
                            Layout.fillWidth: true
                            Layout.maximumWidth: 800
                            Layout.margins: 12
                            spacing: 8

                            TvFocusable {
                                id: telegramButton
                                objectName: "telegramButton"
                                implicitWidth: 200
                                Layout.fillWidth: true
                                implicitHeight: 60
                                cornerRadius: 14
                                onActivated: screen.controller.bindTelegram()

                                Rectangle {
                                    width: telegramButton.width
                                    height: telegramButton.height
                                    radius: 14
                                    color: "#229ED9"

                                    Row {
                                        anchors.centerIn: parent
                                        spacing: 12
                                        SettingsGlyph {
                                            anchors.verticalCenter: parent.verticalCenter
                                            glyph: "\ue163"
                                            size: 22
                                        }
                                        Column {
                                            anchors.verticalCenter: parent.verticalCenter
                                            Text {
                                                text: "Привязать Telegram"
                                                color: "white"
                                                font.pixelSize: 15
                                                font.weight: Font.DemiBold
                                            }
                                            Text {
                                                text: "Перенести подписку из бота"
                                                color: Qt.rgba(1, 1, 1, 0.8)
                                                font.pixelSize: 12
                                            }
                                        }
                                    }
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: "Перед нажатием подключите VPN, если Telegram не работает."
                                color: "#E53935"
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                        SettingsRow {
                            objectName: "signOutRow"
                            Layout.fillWidth: true
                            glyph: "\ue9ba"
                            title: "Выйти"
                            onActivated: screen.controller.signOut()
                        }
                    }
                }

                SectionHeader {
                    title: "О приложении"
                }

                Rectangle {
                    objectName: "aboutPanel"
                    Layout.fillWidth: true
                    implicitHeight: aboutColumn.implicitHeight + 8
                    radius: 16
                    color: "#161616"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.07)

                    ColumnLayout {
                        id: aboutColumn
                        y: 4
                        width: parent.width
                        spacing: 0

                        SettingsRow {
                            objectName: "privacyRow"
                            Layout.fillWidth: true
                            glyph: "\uf0dc"
                            title: "Политика конфиденциальности"
                            trailingGlyph: "\ue89e"
                            onActivated: screen.controller.openPrivacyPolicy()
                        }
                        PanelDivider { Layout.fillWidth: true; Layout.leftMargin: 52 }
                        SettingsRow {
                            objectName: "termsRow"
                            Layout.fillWidth: true
                            glyph: "\ue873"
                            title: "Лицензионное соглашение"
                            trailingGlyph: "\ue89e"
                            onActivated: screen.controller.openTerms()
                        }
                        PanelDivider { Layout.fillWidth: true; Layout.leftMargin: 52 }
                        SettingsRow {
                            objectName: "versionRow"
                            Layout.fillWidth: true
                            glyph: "\ue88e"
                            title: "Версия"
                            trailing: screen.controller.version
                        }
                    }
                }
            }
        }
    }

    Component {
        id: subscriptionHeader

        RowLayout {
            spacing: 12

            SettingsGlyph {
                objectName: "subscriptionBadge"
                glyph: "\uef76"
                size: 28
                color: screen.controller.subscriptionActive ? "#4CAF50" : "#E53935"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "subscriptionTitle"
                    Layout.fillWidth: true
                    text: screen.controller.subscriptionTitle
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "subscriptionSubtitle"
                    Layout.fillWidth: true
                    text: screen.controller.subscriptionSubtitle
                    color: screen.controller.subscriptionActive ? "#9E9E9E" : "#E53935"
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            TvFocusable {
                objectName: "syncButton"
                implicitWidth: 40
                implicitHeight: 40
                cornerRadius: 10
                onActivated: screen.controller.syncBotSubscription()

                SettingsGlyph {
                    width: 40
                    height: 40
                    visible: !screen.controller.syncing
                    glyph: "\ue5d5"
                    size: 22
                    color: "#9E9E9E"
                }
                BusyIndicator {
                    objectName: "syncRing"
                    x: 10
                    y: 10
                    width: 20
                    height: 20
                    visible: screen.controller.syncing
                    running: visible
                    Material.accent: "#9E9E9E"
                }
            }
        }
    }

    Component {
        id: subscriptionBody

        Item {
            implicitHeight: 76

            TvFocusable {
                id: manageButton
                objectName: "manageButton"
                anchors.fill: parent
                anchors.margins: 14
                cornerRadius: 12
                onActivated: screen.controller.openAccountPage()

                Rectangle {
                    width: manageButton.width
                    height: manageButton.height
                    radius: 12
                    color: "#E53935"

                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        SettingsGlyph {
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: "\ue89e"
                            size: 20
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Управлять подпиской"
                            color: "white"
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }

    Component {
        id: exclusionsHeader

        RowLayout {
            spacing: 12

            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 12
                color: Qt.rgba(0.898, 0.224, 0.208, 0.15)
                SettingsGlyph {
                    anchors.centerIn: parent
                    glyph: "\ue429"
                    size: 22
                    color: "#E53935"
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: "Настроить исключения"
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "exclusionsSummary"
                    Layout.fillWidth: true
                    text: screen.controller.exclusionsSummary
                    color: "#9E9E9E"
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
            }
        }
    }

    Component {
        id: exclusionsBody

        ExclusionsBody {
            controller: screen.controller
            onAddSiteRequested: addSiteDialog.openEmpty()
            onAppPickerRequested: screen.showAppPicker()
        }
    }

    MessageBar {
        id: messageBar
    }

    HelpDialog {
        id: helpDialog
        objectName: "helpDialog"
        parent: Overlay.overlay
    }

    AddSiteDialog {
        id: addSiteDialog
        objectName: "addSiteDialog"
        parent: Overlay.overlay
        onAddRequested: (domain, name) => {
            if (screen.controller.addSite(domain, name))
                addSiteDialog.close()
        }
    }

    Loader {
        id: pickerLoader
        active: false
        sourceComponent: AppPickerSheet {
            parent: Overlay.overlay
            controller: screen.pickerControllerComponent.createObject(this)
            alreadyAdded: screen.controller.appPackageNames
            onAddRequested: (name, packageName) => screen.controller.addApp(name, packageName)
            onClosed: pickerLoader.active = false
            Component.onCompleted: open()
        }
    }
}
