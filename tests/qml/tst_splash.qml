import QtQuick
import QtTest
import Velmoran

Item {
    width: 390
    height: 780

    SplashScreen {
        id: splash
        anchors.fill: parent
        running: false
    }

    TestCase {
        name: "SplashScreen"
        when: windowShown

        function dot(i) {
            return findChild(splash, "splashDot" + i)
        }

        function test_dots_data() {
            return [
                { tag: "v=0", phase: 0, sizes: [10, 17, 14] },
                { tag: "v=0.5", phase: 0.5, sizes: [15, 12, 19] },
                { tag: "v=1", phase: 1, sizes: [20, 17, 14] },
            ]
        }

        function test_dots(data) {
            splash.phase = data.phase
            for (let i = 0; i < 3; ++i) {
                fuzzyCompare(dot(i).width, data.sizes[i], 1e-9)
                fuzzyCompare(dot(i).height, data.sizes[i], 1e-9)
                fuzzyCompare(dot(i).opacity, data.sizes[i] / 20, 1e-9)
            }
        }

        function test_fill_and_centre() {
            compare(splash.color, Qt.rgba(0xE5 / 255, 0x39 / 255, 0x35 / 255, 1))
            const centre = dot(1).mapToItem(splash, dot(1).width / 2, dot(1).height / 2)
            fuzzyCompare(centre.y, splash.height / 2, 0.5)
        }

        function test_runs_by_default() {
            const fresh = createTemporaryObject(splashComponent, parent)
            verify(fresh.running)
            tryVerify(function() { return fresh.phase > 0 }, 2000)
        }

        Component {
            id: splashComponent
            SplashScreen {}
        }
    }
}
