import QtQuick
import Qt5Compat.GraphicalEffects
import Velmoran

// The floating tab bar: four items over a blurred, translucent pill-shaped bar, with a marker
// that slides (and stretches) to the current item.
Item {
    id: bar

    property int currentIndex: 0
    property bool isTv: false
    // What lies behind the bar, blurred into its background.
    property Item backdrop: null
    // Slide state: the eased index and the controller's linear progress.
    property real slideX: currentIndex
    property real slideT: 1
    property int lastIndex: currentIndex
    readonly property var tabs: [
        { label: "VPN", icon: Icons.shield },
        { label: "Локации", icon: Icons.globe },
        { label: "Устройства", icon: Icons.devices },
        { label: "Настройки", icon: Icons.settings }
    ]

    signal tapped(int index)

    // The blurred copy of what lies behind is drawn once and then kept: it is drawn again only
    // when that changes (another page, a list moving under the bar, the bar itself moving),
    // so a pulse elsewhere on the page does not blur the backdrop on every frame.
    function refreshBackdrop() {
        behind.scheduleUpdate()
        settle.restart()
    }

    // Follows every list and scroll view in the page: their motion is what passes under the bar.
    function watchBackdrop(item) {
        if (!item || watched.indexOf(item) >= 0)
            return
        if (item.contentY !== undefined && item.contentHeight !== undefined) {
            watched.push(item)
            item.contentYChanged.connect(refreshBackdrop)
            item.contentXChanged.connect(refreshBackdrop)
            item.contentHeightChanged.connect(refreshBackdrop)
        }
        for (let i = 0; i < item.children.length; ++i)
            watchBackdrop(item.children[i])
    }

    // The views already followed in the current page; emptied when the page changes.
    property var watched: []

    function pillGeometry(width, x, t) {
        const s = Math.sin(Math.PI * t)
        const inset = 3 + 2 * s
        const h = 54 - inset - (inset + 2)
        const w = width / 4 - 6 + 16 * s
        return Qt.rect(x * width / 4 + (width / 4 - w) / 2, inset, w, h)
    }

    function itemAt(index) {
        return items.itemAt(index)
    }

    function hasItemFocus() {
        for (let i = 0; i < 4; ++i) {
            if (items.itemAt(i) && items.itemAt(i).activeFocus)
                return true
        }
        return false
    }

    function focusCurrent() {
        const current = items.itemAt(currentIndex) || items.itemAt(0)
        if (current)
            current.forceActiveFocus()
    }

    height: 54
    // The blur, its mask and the items flattened into one texture, redrawn only when the bar
    // or its backdrop changes.
    layer.enabled: true

    onWidthChanged: refreshBackdrop()
    onHeightChanged: refreshBackdrop()
    onBackdropChanged: {
        watched = []
        refreshBackdrop()
    }

    // Rows that finish loading their images just after a move are caught by one more copy.
    Timer {
        id: settle
        interval: 250
        onTriggered: behind.scheduleUpdate()
    }

    // Graphics may be let go while hidden; the first frame after showing draws the copy anew.
    Connections {
        target: bar.Window.window
        function onVisibilityChanged() { bar.refreshBackdrop() }
    }

    onCurrentIndexChanged: {
        slide.stop()
        xAnimation.from = lastIndex
        xAnimation.to = currentIndex
        lastIndex = currentIndex
        slide.start()
        if (isTv)
            Qt.callLater(focusCurrent)
    }

    Component.onCompleted: {
        if (isTv)
            Qt.callLater(focusCurrent)
    }

    ParallelAnimation {
        id: slide
        NumberAnimation {
            id: xAnimation
            target: bar
            property: "slideX"
            duration: 220
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: bar
            property: "slideT"
            from: 0
            to: 1
            duration: 220
        }
    }

    Item {
        id: background
        anchors.fill: parent
        // Qt Quick's software renderer runs no shaders: no blur there, the tinted bar alone.
        readonly property bool shown: bar.backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Software
        visible: shown
        layer.enabled: shown
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: background.width
                height: background.height
                radius: height / 2
            }
        }

        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            sourceItem: bar.backdrop
            sourceRect: bar.backdrop ? bar.mapToItem(bar.backdrop, 0, 0, bar.width, bar.height)
                                     : Qt.rect(0, 0, 0, 0)
            visible: false
            live: false
            onSourceRectChanged: scheduleUpdate()
        }

        FastBlur {
            anchors.fill: parent
            source: behind
            radius: 48
        }
    }

    Rectangle {
        objectName: "navBarBackground"
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0x1C / 255, 0x1C / 255, 0x1E / 255, 0.72)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)
    }

    Rectangle {
        id: pill
        objectName: "navPill"
        readonly property rect geometry: bar.pillGeometry(bar.width, bar.slideX, bar.slideT)
        x: geometry.x
        y: geometry.y
        width: geometry.width
        height: geometry.height
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    Row {
        anchors.fill: parent

        Repeater {
            id: items
            model: bar.tabs

            NavItem {
                required property var modelData
                objectName: "navItem" + index
                width: bar.width / 4
                isTv: bar.isTv
                icon: modelData.icon
                label: modelData.label
                selected: index === bar.currentIndex
                onActivated: (i) => bar.tapped(i)
                onMoveLeft: (i) => { if (i > 0) bar.itemAt(i - 1).forceActiveFocus() }
                onMoveRight: (i) => { if (i < 3) bar.itemAt(i + 1).forceActiveFocus() }
            }
        }
    }
}
