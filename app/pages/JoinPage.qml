import QtQuick
import Velmoran

JoinScreen {
    token: AppRouter.params.token || ""
    onNavigate: (where) => AppRouter.go(where)
}
