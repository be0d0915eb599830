import QtQuick
import Velmoran

RegisterScreen {
    onSignedUp: AppRouter.go("/")
    onLoginRequested: AppRouter.go("/login")
}
