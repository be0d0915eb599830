import QtQuick
import Velmoran

SettingsScreen {
    controller: SettingsController {}
    onNavigate: (where) => AppRouter.go(where)
}
