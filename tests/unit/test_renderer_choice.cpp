/*
 * Checks which renderer RendererChoice::choose picks from four inputs: a user setting, a Qt Quick
 * backend value, a software-GL flag and the render nodes found. Each row's inputs go through
 * choice(), which compares the returned Renderer.
 */
#include "renderer_choice.h"

#include <QTest>

using velmoran::RendererChoice;
using Renderer = RendererChoice::Renderer;

class TestRendererChoice final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("quickBackend");
        QTest::addColumn<bool>("softwareGl");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<Renderer>("expected");
        const QStringList gpu{QStringLiteral("renderD128")};
        QTest::newRow("gpu present") << "" << "" << false << gpu << Renderer::Default;
        // With no setting and no render node, the choice falls back to Software. The next row
        // shows the software-GL flag does the same even when a node is present.
        QTest::newRow("no render node") << "" << "" << false << QStringList{} << Renderer::Software;
        QTest::newRow("mesa told to rasterise") << "" << "" << true << gpu << Renderer::Software;
        QTest::newRow("asked for software") << "software" << "" << false << gpu << Renderer::Software;
        // An explicit "gpu" setting yields Default even with an empty node list, so the setting
        // outranks the node check. An unrecognised word such as "vulkan" is treated like an empty
        // setting.
        QTest::newRow("asked for gpu without one") << "gpu" << "" << false << QStringList{}
                                                   << Renderer::Default;
        QTest::newRow("unknown word: automatic") << "vulkan" << "" << false << QStringList{}
                                                 << Renderer::Software;
        // A non-empty quick backend gives Default even against a "software" setting and the
        // software-GL flag, so it is checked before every other input.
        QTest::newRow("Qt's own choice wins") << "software" << "rhi" << true << QStringList{}
                                              << Renderer::Default;
    }

    void choice() {
        QFETCH(QString, setting);
        QFETCH(QString, quickBackend);
        QFETCH(bool, softwareGl);
        QFETCH(QStringList, nodes);
        QFETCH(Renderer, expected);
        QCOMPARE(RendererChoice::choose(setting, quickBackend, softwareGl, nodes), expected);
    }
};

QTEST_GUILESS_MAIN(TestRendererChoice)
#include "test_renderer_choice.moc"
