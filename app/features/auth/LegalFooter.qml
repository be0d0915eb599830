import QtQuick
import Velmoran

// "Продолжая, вы соглашаетесь с" and the two pages opened in the browser.
Text {
    id: footer

    required property LoginController controller

    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    textFormat: Text.StyledText
    color: "#757575"
    linkColor: "#E53935"
    font.pixelSize: 12
    lineHeight: 1.2
    text: "Продолжая, вы соглашаетесь с<br><a href=\"terms\">Условиями использования</a> и " +
          "<a href=\"privacy\">Политикой конфиденциальности</a>"

    onLinkActivated: (link) => {
        if (link === "terms")
            footer.controller.openTerms()
        else if (link === "privacy")
            footer.controller.openPrivacy()
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
