// Finding the extension and noticing its end, with real processes.
#include "tunnel/extension_locator.h"
#include "tunnel/extension_watcher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmoran;

// Lets the Mode enum be used as a QTest data column and QFETCH type.
Q_DECLARE_METATYPE(velmoran::ExtensionWatcher::Mode)

namespace {

// A child that waits to be killed; reaped by the caller.
pid_t spawnSleeper() {
    // Returns -1 if fork fails; the child replaces itself with sleep, and _exit(127) keeps it out
    // of the test code should exec fail.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The file gets a shebang line so it is not empty; ReadOwner alone makes it present but not
// executable.
bool makeFile(const QString &path, QFile::Permissions permissions) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0 &&
           file.setPermissions(permissions);
}

} // namespace

class TestExtensionProcess final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // boundMs is the longest time allowed from the kill to the exited signal: 200 ms with a pidfd,
    // 2500 ms by polling.
    void killedProcessIsReportedOnce_data() {
        QTest::addColumn<ExtensionWatcher::Mode>("mode");
        QTest::addColumn<int>("boundMs");
        // The pidfd makes it an event; the poll is the fallback for kernels without one.
        QTest::newRow("pidfd") << ExtensionWatcher::Mode::Auto << 200;
        QTest::newRow("poll") << ExtensionWatcher::Mode::Poll << 2500;
    }

    void killedProcessIsReportedOnce() {
        QFETCH(ExtensionWatcher::Mode, mode);
        QFETCH(int, boundMs);
        ExtensionWatcher watcher(mode);
        QSignalSpy exited(&watcher, &ExtensionWatcher::exited);
        const pid_t pid = spawnSleeper();
        QVERIFY(pid > 0);
        watcher.watch(pid);
        QCOMPARE(watcher.usesPidfd(), mode == ExtensionWatcher::Mode::Auto);
        // A short wait shows no exit is reported while the process is still alive.
        QTest::qWait(100);
        QCOMPARE(exited.size(), 0);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid, SIGKILL), 0);
        // Not reaped yet: a zombie has exited all the same.
        QTRY_COMPARE_WITH_TIMEOUT(exited.size(), 1, boundMs + 1000);
        QVERIFY2(clock.elapsed() <= boundMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(exited.first().first().value<pid_t>(), pid);
        // After reporting, the watcher holds no pid.
        QCOMPARE(watcher.watchedPid(), pid_t(0));
        ::waitpid(pid, nullptr, 0);
        // Waiting past another poll period in Poll mode shows that reaping the zombie does not
        // bring a second report.
        QTest::qWait(mode == ExtensionWatcher::Mode::Poll ? 2200 : 100);
        QCOMPARE(exited.size(), 1);
    }

    void goneOrReplacedProcesses() {
        ExtensionWatcher watcher;
        QSignalSpy exited(&watcher, &ExtensionWatcher::exited);
        const pid_t gone = spawnSleeper();
        ::kill(gone, SIGKILL);
        ::waitpid(gone, nullptr, 0);
        // The pid is already killed and reaped before watch is called.
        watcher.watch(gone);
        QTRY_COMPARE(exited.size(), 1); // already gone when watched: still told

        // Watching another one forgets the first: only the watched one's end is news.
        const pid_t first = spawnSleeper();
        const pid_t second = spawnSleeper();
        watcher.watch(first);
        watcher.watch(second);
        ::kill(first, SIGKILL);
        ::waitpid(first, nullptr, 0);
        // The first sleeper's end must bring no signal, since the second replaced it; the count
        // stays at the one from the step above.
        QTest::qWait(200);
        QCOMPARE(exited.size(), 1);
        ::kill(second, SIGKILL);
        QTRY_COMPARE(exited.size(), 2);
        QCOMPARE(exited.last().first().value<pid_t>(), second);
        ::waitpid(second, nullptr, 0);
    }

    // Entries ending in ":ro" are created readable by the owner only; all others are executable.
    void locate_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("present"); // relative to the temporary directory
        QTest::addColumn<QString>("expected");    // "" for not found, "path:X" for the given path
        const QString name = QString::fromLatin1(ExtensionLocator::defaultName);
        // Folders are searched in the order given to locate (usr, then local), and PATH only after
        // them.
        QTest::newRow("package location first")
            << name << QStringList{"usr/" + name, "local/" + name} << "usr/" + name;
        QTest::newRow("install script location next") << name << QStringList{"local/" + name}
                                                      << "local/" + name;
        QTest::newRow("installed but not executable for us still chosen")
            << name << QStringList{"usr/" + name + ":ro"} << "usr/" + name;
        QTest::newRow("nothing installed: PATH") << name << QStringList{"path/" + name}
                                                 << "path/" + name;
        QTest::newRow("nothing anywhere") << name << QStringList{} << "";
        // A setting that is a path is returned as it stands, even though no file exists there.
        QTest::newRow("explicit path wins") << "/opt/x/ext" << QStringList{"usr/" + name}
                                            << "path:/opt/x/ext";
        // A name other than the default one skips the listed folders and is searched on PATH only.
        QTest::newRow("explicit other name: PATH only")
            << "fake-ext" << QStringList{"usr/fake-ext", "path/fake-ext"} << "path/fake-ext";
    }

    void locate() {
        QFETCH(QString, setting);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const QString &folder : {"usr", "local", "path"}) {
            QVERIFY(QDir(root.path()).mkpath(folder));
        }
        for (QString entry : present) {
            const bool readOnly = entry.endsWith(":ro");
            entry.remove(":ro");
            QVERIFY(makeFile(root.filePath(entry),
                             readOnly ? QFile::ReadOwner
                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // PATH holds only the temporary path folder, so nothing on the real system is found; it is
        // restored before any comparison, because a failing QCOMPARE returns from the function.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", root.filePath("path").toUtf8());
        const QString found =
            ExtensionLocator::locate(setting, {root.filePath("usr"), root.filePath("local")});
        qputenv("PATH", savedPath);
        // A "path:" expectation is compared literally; any other is relative to the temporary
        // root, with "" meaning an empty result.
        if (expected.startsWith("path:")) {
            QCOMPARE(found, expected.mid(5));
        } else {
            QCOMPARE(found, expected.isEmpty() ? QString() : root.filePath(expected));
        }
    }
};

QTEST_GUILESS_MAIN(TestExtensionProcess)
#include "test_extension_process.moc"
