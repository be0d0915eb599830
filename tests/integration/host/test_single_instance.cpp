// One velmoran per user: later starts hand their link to the running one, between real processes.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestSingleInstance final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new runtime directory per test gives each started peer its own socket. The test waits for
    // the peer's "listening" line, so the socket exists before any test uses it.
    void init() {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("XDG_RUNTIME_DIR", m_runtime->path());
        m_environment.insert("XDG_DATA_HOME", m_runtime->filePath("data"));
        m_environment.insert("XDG_CONFIG_HOME", m_runtime->filePath("config"));
        // The offscreen platform lets the programs start with no display.
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_running = std::make_unique<QProcess>();
        m_running->setProcessEnvironment(m_environment);
        m_running->start(SINGLE_INSTANCE_PEER, {});
        QVERIFY(m_running->waitForStarted());
        QVERIFY(m_running->waitForReadyRead(5000));
        QCOMPARE(m_running->readLine().trimmed(), QByteArray("listening"));
    }

    // Kills the peer so the next init starts a new one on a new directory.
    void cleanup() {
        m_running->kill();
        m_running->waitForFinished();
    }

    // The real program, started again, hands over and exits without opening a window.
    void secondVelmoranHandsOverItsLink_data() {
        QTest::addColumn<QStringList>("arguments");
        // The exact line the running peer prints for what it received.
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("link") << QStringList{"velmoran://join?token=3f1c"}
                              << QByteArray("link velmoran://join?token=3f1c");
        // An option before the link is skipped; only the link is handed over.
        QTest::newRow("link after an option") << QStringList{"--verbose", "velmoran://cc-connect"}
                                              << QByteArray("link velmoran://cc-connect");
        // With no link, the running instance is asked to activate instead.
        QTest::newRow("no link: show the window") << QStringList{} << QByteArray("activate");
    }

    void secondVelmoranHandsOverItsLink() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, received);
        QProcess second;
        second.setProcessEnvironment(m_environment);
        QElapsedTimer clock;
        clock.start();
        second.start(VELMORAN_BIN, arguments);
        // The second start must exit normally with code 0 in under 5 seconds, meaning it handed
        // over rather than staying as a second instance.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Waits in 100 ms steps for the peer's next line.
        QTRY_VERIFY(m_running->canReadLine() || m_running->waitForReadyRead(100));
        QCOMPARE(m_running->readLine().trimmed(), received);
    }

    // Only the user may reach the socket.
    void socketIsPrivate() {
        struct stat info {};
        const QByteArray path = QFile::encodeName(m_runtime->filePath("velmoran.socket"));
        QCOMPARE(::stat(path.constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        // No group or other permission bits (mask 077), so only the owner can connect.
        QCOMPARE(info.st_mode & 077, mode_t(0));
    }

    // A link longer than any real one is dropped, and the instance keeps serving.
    void oversizedLinkIsDropped() {
        QProcess sender;
        sender.setProcessEnvironment(m_environment);
        // A link of more than 40000 characters; the peer printing nothing for it is checked
        // through the next line.
        sender.start(SINGLE_INSTANCE_PEER, {"velmoran://join?token=" + QString(40000, 'a')});
        QVERIFY(sender.waitForFinished(10000));
        sender.start(SINGLE_INSTANCE_PEER, {"velmoran://auth?token=ok"});
        QVERIFY(sender.waitForFinished(10000));
        // The sender reports "forwarded" for the short link, and the running peer's next line is
        // that link, so the oversized one produced no line.
        QCOMPARE(sender.readAllStandardOutput().trimmed(), QByteArray("forwarded"));
        QTRY_VERIFY(m_running->canReadLine() || m_running->waitForReadyRead(100));
        QCOMPARE(m_running->readLine().trimmed(), QByteArray("link velmoran://auth?token=ok"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_running;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
