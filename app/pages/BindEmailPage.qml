import QtQuick
import Velmoran

BindEmailScreen {
    onFinished: AppRouter.go("/")
}
