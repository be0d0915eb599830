// A running instance for single-instance tests: claims the socket as velmoran does, then prints
// "listening" and one line per hand-over ("link <link>" or "activate").
#include "plugins/single_instance.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    velmoran::SingleInstance instance;
    const QString link = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (instance.forwardOrListen(link)) {
        QTextStream(stdout) << "forwarded" << Qt::endl;
        return 0;
    }
    QTextStream out(stdout);
    QObject::connect(&instance, &velmoran::SingleInstance::linkReceived, [&out](const QString &received) {
        out << "link " << received << Qt::endl;
    });
    QObject::connect(&instance, &velmoran::SingleInstance::activationRequested,
                     [&out] { out << "activate" << Qt::endl; });
    out << "listening" << Qt::endl;
    return QCoreApplication::exec();
}
