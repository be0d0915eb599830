// The app picker's list over real desktop entries on disk (the host's installed-applications
// plug-in): order, search, what is already added, and a host without the facility.

#include "core/platform/plugin_registry.h"
#include "features/settings/app_icon_item.h"
#include "features/settings/app_picker_controller.h"
#include "plugins/linux_installed_applications.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velmoran;

namespace {

// Writes a desktop entry file named id under root/applications, creating the directory first; the
// "[Desktop Entry]" group header is put in front so body holds only key lines. A failed QVERIFY
// here returns from this helper only, so the calling test goes on with the entry missing.
void writeEntry(const QString &root, const QString &id, const QString &body) {
    QDir().mkpath(root + "/applications");
    QFile file(root + "/applications/" + id);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[Desktop Entry]\n" + body).toUtf8());
}

// Keeps the order of apps, so one QCOMPARE on the result checks both which names are present and
// how they are ordered.
QStringList namesOf(const QList<InstalledApplication> &apps) {
    QStringList names;
    for (const InstalledApplication &app : apps) {
        names.append(app.name);
    }
    return names;
}

// Each name becomes an app whose package name is the lower-cased name plus ".desktop" and whose
// icon is empty, e.g. "Two" gives "two.desktop". Those are the ids addedOnceAndMarkedFromTheStart
// passes to start and markAdded.
QList<InstalledApplication> named(const QStringList &names) {
    QList<InstalledApplication> apps;
    for (const QString &name : names) {
        apps.append({name, name.toLower() + ".desktop", QString()});
    }
    return apps;
}

} // namespace

class TestAppPicker final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sortedByCodeUnits();
    void filter_data();
    void filter();
    void listFromDesktopEntries();
    void addedOnceAndMarkedFromTheStart();
    void textTypedWhileLoadingIsNotApplied();
    void hostWithoutTheFacility();
    void iconsFromPathsAndTheTheme();

private:
    // Created once for the whole test case; initTestCase fills it with the icon and desktop
    // entries, and it is removed with the test object.
    QTemporaryDir m_data;
    QString m_iconPath;
};

// Five entries: zeta without an icon, Browser with an absolute icon path, alpha naming a theme
// icon that is not expected to exist, one with NoDisplay=true and one of Type=Link.
// listFromDesktopEntries expects exactly three names, so the NoDisplay entry and the link are the
// two left out.
void TestAppPicker::initTestCase() {
    QVERIFY(m_data.isValid());
    const QString root = m_data.path();
    m_iconPath = root + "/icon.png";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_iconPath));
    writeEntry(root, "zeta.desktop", "Type=Application\nName=zeta notes\nExec=zeta\n");
    writeEntry(root, "org.example.Browser.desktop",
               "Type=Application\nName=Browser\nIcon=" + m_iconPath + "\nExec=b\n");
    writeEntry(root, "alpha.desktop", "Type=Application\nName=Alpha Mail\nIcon=no-such-icon-here\n");
    writeEntry(root, "hidden.desktop", "Type=Application\nName=Hidden\nNoDisplay=true\n");
    writeEntry(root, "link.desktop", "Type=Link\nName=A link\nURL=https://example.test\n");
}

// The expected order is by UTF-16 code units, not locale: upper-case ASCII ("Alpha", "Zeta") sorts
// before '_' (0x5F), which sorts before lower case, and "Ärger" (Ä is 0xC4) comes last.
void TestAppPicker::sortedByCodeUnits() {
    const QList<InstalledApplication> sorted =
        AppPickerController::sorted(named({"zoom", "Ärger", "alpha", "Zeta", "Alpha", "_tool"}));
    QCOMPARE(namesOf(sorted), (QStringList{"Alpha", "Zeta", "_tool", "alpha", "zoom", "Ärger"}));
}

// The rows fix the match rule as a case-insensitive substring of the name with the query not
// trimmed: " notes" matches "zeta notes", while " browser" matches nothing because neither
// "Browser" nor "MyBrowser" has a space before "browser".
void TestAppPicker::filter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty keeps all") << QString() << QStringList{"Alpha Mail", "Browser", "MyBrowser", "zeta notes"};
    QTest::newRow("lower case finds mixed case") << "browser" << QStringList{"Browser", "MyBrowser"};
    QTest::newRow("upper case query is lowered") << "MAIL" << QStringList{"Alpha Mail"};
    QTest::newRow("a leading space counts") << " notes" << QStringList{"zeta notes"};
    QTest::newRow("a leading space, no match") << " browser" << QStringList();
    QTest::newRow("nothing") << "xyz" << QStringList();
}

void TestAppPicker::filter() {
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const auto apps = named({"Alpha Mail", "Browser", "MyBrowser", "zeta notes"});
    QCOMPARE(namesOf(AppPickerController::filtered(apps, query)), expected);
}

// The picker is built with no source, so it reads the registry's plug-in pointed at the temporary
// directory. Loading finishes later: loading() is true straight after start, and QTRY_VERIFY spins
// the event loop until it clears.
void TestAppPicker::listFromDesktopEntries() {
    PluginRegistry registry;
    registry.add<InstalledApplications>(QString::fromLatin1(InstalledApplications::pluginName),
                                        std::make_shared<LinuxInstalledApplications>(QStringList{m_data.path()}));
    AppPickerController picker; // the registry's facility
    picker.start({});
    QVERIFY(picker.loading());
    QTRY_VERIFY(!picker.loading());
    QVERIFY(!picker.failed());
    QCOMPARE(namesOf(picker.shown()), (QStringList{"Alpha Mail", "Browser", "zeta notes"}));
    // Index 1 is Browser because the sorted order puts "Alpha Mail" first; its packageName is the
    // file name and iconName is the absolute icon path exactly as written in the entry.
    const QVariantMap browser = picker.apps().at(1).toMap();
    QCOMPARE(browser.value("packageName").toString(), QStringLiteral("org.example.Browser.desktop"));
    QCOMPARE(browser.value("iconName").toString(), m_iconPath);

    // The filter works on the loaded list, and an empty filter brings all three entries back.
    picker.setFilter(QStringLiteral("NOTES"));
    QCOMPARE(namesOf(picker.shown()), QStringList{"zeta notes"});
    picker.setFilter(QString());
    QCOMPARE(picker.shown().size(), 3);
}

// start takes the ids already added. markAdded returns true only for an id not yet present, so
// repeating a start id or a newly added one returns false, and added() holds one copy of each in
// the order they came.
void TestAppPicker::addedOnceAndMarkedFromTheStart() {
    AppPickerController picker([] { return std::optional(named({"One", "Two"})); });
    QSignalSpy changed(&picker, &AppPickerController::changed);
    picker.start({"one.desktop"});
    QVERIFY(picker.added().contains("one.desktop"));
    QVERIFY(!picker.markAdded("one.desktop"));
    QVERIFY(picker.markAdded("two.desktop"));
    QVERIFY(!picker.markAdded("two.desktop"));
    QCOMPARE(picker.added(), (QStringList{"one.desktop", "two.desktop"}));
}

// The text set while loading is not kept: once loading ends both entries are shown, and only
// setting the same text again narrows the list to "One".
void TestAppPicker::textTypedWhileLoadingIsNotApplied() {
    AppPickerController picker([] { return std::optional(named({"One", "Two"})); });
    picker.start({});
    picker.setFilter(QStringLiteral("one"));
    QTRY_VERIFY(!picker.loading());
    QCOMPARE(picker.shown().size(), 2);
    picker.setFilter(QStringLiteral("one"));
    QCOMPARE(namesOf(picker.shown()), QStringList{"One"});
}

// This check requires that no registry is current here. With none, start ends with failed() true
// and an empty list. The second half shows that a registry that lacks this plug-in also ends in
// failed().
void TestAppPicker::hostWithoutTheFacility() {
    QVERIFY(PluginRegistry::current() == nullptr);
    AppPickerController picker;
    picker.start({});
    QTRY_VERIFY(!picker.loading());
    QVERIFY(picker.failed());
    QVERIFY(picker.apps().isEmpty());

    PluginRegistry empty; // a registry, but no such plug-in in it
    AppPickerController other;
    other.start({});
    QTRY_VERIFY(!other.loading());
    QVERIFY(other.failed());
}

// resolve gives a null result for a missing file, an empty name and a theme name the theme lacks.
// available() follows whichever icon name was last set on the item.
void TestAppPicker::iconsFromPathsAndTheTheme() {
    QVERIFY(!AppIconItem::resolve(m_iconPath).isNull());
    QVERIFY(AppIconItem::resolve(m_data.path() + "/missing.png").isNull());
    QVERIFY(AppIconItem::resolve(QString()).isNull());
    QVERIFY(AppIconItem::resolve(QStringLiteral("no-such-icon-here")).isNull());
    AppIconItem item;
    item.setIconName(m_iconPath);
    QVERIFY(item.available());
    item.setIconName(QStringLiteral("no-such-icon-here"));
    QVERIFY(!item.available());
}

QTEST_MAIN(TestAppPicker)
#include "test_app_picker.moc"
