import QtQuick
import Velmoran

QrConfirmScreen {
    token: AppRouter.params.token || ""
    onHome: AppRouter.go("/")
}
