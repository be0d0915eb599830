/*
 * Lists the desktop applications shown in menus. It walks the applications tree of each data
 * directory in precedence order and gives each .desktop file its desktop-file id; the first file
 * with a given id wins. The [Desktop Entry] group is parsed into a key-value map, filtered, and
 * given a localised name. The results are sorted by name for the user's locale.
 */
#include "plugins/linux_installed_applications.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace velmoran {
namespace {

using Entry = QHash<QString, QString>;

// The keys of the [Desktop Entry] group; other groups (actions) are skipped.
Entry readDesktopEntry(const QString &path) {
    Entry entry;
    QFile file(path);
    // A file that cannot be opened yields an empty entry, which application() then rejects because
    // Type is missing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return entry;
    }
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header stops collection until a later [Desktop Entry] header; a
            // repeated key overwrites the earlier value.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 drops lines without a key, such as "=x", and blank lines. The value keeps any
        // further '=' characters.
        if (inMainGroup && equals > 0 && !line.startsWith(QLatin1Char('#'))) {
            entry.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return entry;
}

QString localizedName(const Entry &entry) {
    const QLocale locale;
    // Tries the full locale, then the language alone, then the plain Name. For de_AT that is
    // Name[de_AT], Name[de], Name.
    for (const QString &key : {QStringLiteral("Name[%1]").arg(locale.name()),
                               QStringLiteral("Name[%1]").arg(locale.name().section('_', 0, 0)),
                               QStringLiteral("Name")}) {
        if (const QString name = entry.value(key); !name.isEmpty()) {
            return name;
        }
    }
    return {};
}

std::optional<InstalledApplication> application(const QString &id, const Entry &entry) {
    const auto flag = [&entry](const char *key) {
        // Only the value "true", in any case, counts as set; a missing key reads as false.
        return entry.value(QString::fromLatin1(key)).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    };
    const QString name = localizedName(entry);
    // Entries that are not Type=Application, that set NoDisplay or Hidden, or that have no name in
    // any of the tried keys are left out.
    if (entry.value(QStringLiteral("Type")) != QStringLiteral("Application") || flag("NoDisplay") ||
        flag("Hidden") || name.isEmpty()) {
        return std::nullopt;
    }
    return InstalledApplication{name, id, entry.value(QStringLiteral("Icon"))};
}

} // namespace

LinuxInstalledApplications::LinuxInstalledApplications(QStringList dataDirectories)
    : m_dataDirectories(std::move(dataDirectories)) {}

QList<InstalledApplication> LinuxInstalledApplications::list() const {
    const QStringList directories =
        m_dataDirectories.isEmpty()
            ? QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)
            : m_dataDirectories;
    QSet<QString> seen;
    QList<InstalledApplication> applications;
    for (const QString &directory : directories) {
        const QString root = directory + QStringLiteral("/applications/");
        QDirIterator files(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext()) {
            paths.append(files.next());
        }
        // Sorting makes the choice between equal ids stable. Example: a-b.desktop and a/b.desktop
        // both give the id a-b.desktop, and a-b.desktop sorts first because '-' precedes '/'.
        paths.sort();
        for (const QString &path : paths) {
            // The desktop-file id: the path below applications/ with '/' turned into '-'.
            const QString id = path.mid(root.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) {
                continue;
            }
            seen.insert(id); // hidden or not, it shadows later directories
            if (auto found = application(id, readDesktopEntry(path))) {
                applications.append(std::move(*found));
            }
        }
    }
    // The name sort runs only after all directories are done, so precedence among ids is settled
    // before the order is set.
    std::sort(applications.begin(), applications.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return applications;
}

} // namespace velmoran
