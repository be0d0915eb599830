// Scrolls the locations list over 500 servers in a real window, drawn as the app would draw it on
// this machine, and prints the longest gap between two rendered frames and the longest time
// from a scroll step to the frame that shows it (the gap also holds the step timer's jitter).
#include "app_container.h"
#include "main.h"
#include "renderer_choice.h"
#include "core/models/server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace velmoran;

namespace {

// Real country codes (those with a flag image), each in a vless and a hysteria2 group.
QVariantList servers(int count) {
    QStringList codes = QDir(QStringLiteral(":/velmoran/flags")).entryList();
    for (QString &code : codes) {
        code.chop(4); // ".svg"
    }
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        const QString code = codes.at((i / 2) % codes.size());
        const QVariantMap json{{"id", QStringLiteral("s%1").arg(i)},
                               {"name", QStringLiteral("Server %1").arg(i)},
                               {"country", QStringLiteral("Country %1").arg(i)},
                               {"countryCode", code.toUpper()},
                               {"city", QStringLiteral("City %1").arg(i)},
                               {"ip", QStringLiteral("127.0.0.%1").arg(1 + i % 200)},
                               {"protocol", i % 2 == 0 ? "vless" : "hysteria2"}};
        list.append(QVariant::fromValue(Server::fromJson(json).value()));
    }
    return list;
}

QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
    // The renderer the app would pick on this machine.
    RendererChoice::apply();
    QGuiApplication application(argc, argv);
    AppContainer container;
    QQuickView view;
    // The engine as the app sets it up: the same import path and image providers.
    prepareEngine(*view.engine());
    view.setColor(container.root().theme().pageBackground);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Velmoran\nLocationsScreen { loading: false }\n", QUrl());
    auto *screen = qobject_cast<QQuickItem *>(component.create());
    if (screen == nullptr) {
        QTextStream(stderr) << component.errorString();
        return 1;
    }
    QVariantMap latencies;
    const QVariantList list = servers(500);
    for (int i = 0; i < list.size(); ++i) {
        latencies.insert(QStringLiteral("s%1").arg(i), 20 + (i * 37) % 400);
    }
    screen->setProperty("servers", list);
    screen->setProperty("latencies", latencies);
    view.setContent(QUrl(), &component, screen);
    view.resize(390, 780);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.show();

    QQuickItem *listView = findItem(screen, QStringLiteral("serverList"));
    if (listView == nullptr) {
        QTextStream(stderr) << "no list\n";
        return 1;
    }
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worst = 0;
    int frames = 0;
    qint64 stepAt = -1;
    qint64 worstStep = 0;
    bool measuring = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && last >= 0) {
            worst = std::max(worst, now - last);
            ++frames;
        }
        last = now;
        if (measuring && stepAt >= 0) {
            worstStep = std::max(worstStep, now - stepAt);
            stepAt = -1;
        }
    });
    // Scroll through the whole list at a steady pace, one step per 16 ms.
    QTimer scroller;
    scroller.setTimerType(Qt::PreciseTimer);
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        const qreal contentHeight = listView->property("contentHeight").toReal();
        const qreal y = listView->property("contentY").toReal() + 40;
        if (y > contentHeight - listView->height()) {
            scroller.stop();
            QTextStream(stdout) << "locations rows 500 frames " << frames << "\n"
                                << "locations worst frame " << QString::number(worst / 1e6, 'f', 1)
                                << " ms\n"
                                << "locations worst step to frame "
                                << QString::number(worstStep / 1e6, 'f', 1) << " ms\n";
            QCoreApplication::quit();
            return;
        }
        listView->setProperty("contentY", y);
        stepAt = clock.nsecsElapsed();
    });
    QTimer::singleShot(1500, [&] {
        clock.start();
        measuring = true;
        scroller.start();
    });
    return QGuiApplication::exec();
}
