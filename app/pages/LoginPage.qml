import QtQuick
import Velmoran

LoginScreen {
    onLeaveRequested: Window.window.close()
}
