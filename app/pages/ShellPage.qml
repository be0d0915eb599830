import QtQuick
import Velmoran

MainShell {
    location: AppRouter.matchedLocation
    page: Pages.tab(AppRouter.screen)
    onNavigate: (where) => AppRouter.go(where)
    onLeaveRequested: Window.window.close()
}
