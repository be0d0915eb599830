import QtQuick
import Velmoran

NotFoundScreen {
    onHome: AppRouter.go("/")
}
