import QtQuick
import Velmoran

DevicesScreen {
    onNavigate: (where) => AppRouter.go(where)
}
