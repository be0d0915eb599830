/*
 * Checks that the flag provider draws an 88×88 image from an id made of a country code and a
 * shape: "round" gives a disc, and a number gives rounded corners, with 0 leaving the corners
 * filled. The centre must be opaque and the corner transparent unless the shape is square. Unknown
 * codes, ids that climb out of the flags and empty ids must give a null image.
 */
#include "core/widgets/flag_image_provider.h"

#include <QtTest>

using namespace velmoran;

class TestFlagImageProvider final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shapes_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("cornerClear");
        QTest::newRow("disc") << "de/round" << true << true;
        QTest::newRow("rounded corners") << "fi/14" << true << true;
        QTest::newRow("square") << "fi/0" << true << false;
        QTest::newRow("upper-case code") << "NL/round" << true << true;
        QTest::newRow("no such flag") << "zz/round" << false << false;
        QTest::newRow("path outside the flags") << "../../qtquickcontrols2.conf/0" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void shapes() {
        QFETCH(QString, id);
        QFETCH(bool, image);
        QFETCH(bool, cornerClear);
        FlagImageProvider provider;
        QSize size;
        // The wanted size is the third argument, and the provider reports the size it drew through
        // the pointer.
        const QImage flag = provider.requestImage(id, &size, QSize(88, 88));
        QCOMPARE(!flag.isNull(), image);
        if (!image) {
            return;
        }
        QCOMPARE(size, QSize(88, 88));
        QCOMPARE(qAlpha(flag.pixel(44, 44)), 255);
        QCOMPARE(qAlpha(flag.pixel(0, 0)) == 0, cornerClear);
    }
};

QTEST_MAIN(TestFlagImageProvider)
#include "test_flag_image_provider.moc"
