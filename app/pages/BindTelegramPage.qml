import QtQuick
import Velmoran

BindTelegramScreen {
    controller: BindTelegramController {}
    onNavigate: (where) => AppRouter.go(where)
}
