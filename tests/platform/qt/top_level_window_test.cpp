/*
 * Tests TopLevelWindow against the outer sizes its layouts give. The client area is the outer size
 * less a fixed frame, and the window cannot be resized. The title bar has close and system-menu
 * buttons and offers a minimize button only when the layout asks for one. open() centres the
 * window on the primary screen, and closing it deletes it. ProgramWindows counts the live windows
 * and signals once when the last one goes.
 */
#include "platform/qt/top_level_window.h"
#include "platform/qt/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace yejian::platform;

class TopLevelWindowTest : public QObject {
    Q_OBJECT
private slots:
    void clientAreaIsOuterSizeLessTheFrame_data();
    void clientAreaIsOuterSizeLessTheFrame();
    void titleBarHasTheButtonsOfTheLayout();
    void opensCentredOnTheScreen();
    void closeBoxDestroysTheWindow();
    void lastWindowDestroyedIsSignalledOnce();
};

void TopLevelWindowTest::clientAreaIsOuterSizeLessTheFrame_data()
{
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QSize>("client");
    // Each row's client size is 6 pixels narrower and 28 lower than its outer size (311×268 gives
    // 305×240), and outer_size_for_client must add the same amounts back.
    QTest::newRow("login window") << QSize(311, 268) << QSize(305, 240);
    QTest::newRow("upload window") << QSize(277, 454) << QSize(271, 426);
}

void TopLevelWindowTest::clientAreaIsOuterSizeLessTheFrame()
{
    QFETCH(QSize, outer);
    QFETCH(QSize, client);
    TopLevelWindow window({"caption", outer});
    QCOMPARE(window.size(), client);
    QCOMPARE(window.minimumSize(), client); // fixed frame: cannot be resized
    QCOMPARE(window.maximumSize(), client);
    QCOMPARE(window.outer_size(), outer);
    QCOMPARE(outer_size_for_client(client), outer);
}

void TopLevelWindowTest::titleBarHasTheButtonsOfTheLayout()
{
    // The layout's third field decides the minimize button: login passes false and lacks one,
    // upload passes true and has one, as the checks after the loop show.
    TopLevelWindow login({"测试版-请登录叶笺账户：", QSize(311, 268), false});
    TopLevelWindow upload({"澜岫叶笺上传-测试版", QSize(277, 454), true});
    QCOMPARE(login.windowTitle(), QStringLiteral("测试版-请登录叶笺账户："));
    for (TopLevelWindow* window : {&login, &upload}) {
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(window->isWindow());
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    }
    QVERIFY(!(login.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(upload.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!login.isModal());
}

void TopLevelWindowTest::opensCentredOnTheScreen()
{
    auto* window = new TopLevelWindow({"caption", QSize(311, 268)});
    window->open();
    QVERIFY(window->isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The outer rect includes the frame, so the centring is judged on the whole window; the
    // margins on opposite sides may differ by one pixel when the space left over is odd.
    const QRect outer(window->pos(), window->outer_size());
    QVERIFY(qAbs((outer.left() - area.left()) - (area.right() - outer.right())) <= 1);
    QVERIFY(qAbs((outer.top() - area.top()) - (area.bottom() - outer.bottom())) <= 1);
    delete window;
}

void TopLevelWindowTest::closeBoxDestroysTheWindow()
{
    // A QPointer turns null once the window is deleted, which is how the test sees that close()
    // destroyed it; QTRY_VERIFY waits in case the deletion happens later in the event loop.
    QPointer<TopLevelWindow> window = new TopLevelWindow({"caption", QSize(311, 268)});
    window->open();
    window->close();
    QTRY_VERIFY(window.isNull());
    QCOMPARE(ProgramWindows::instance().count(), 0);
}

void TopLevelWindowTest::lastWindowDestroyedIsSignalledOnce()
{
    QSignalSpy last_gone(&ProgramWindows::instance(), &ProgramWindows::last_window_destroyed);
    auto first = std::make_unique<TopLevelWindow>(WindowLayout{"first", QSize(311, 268)});
    auto second = std::make_unique<TopLevelWindow>(WindowLayout{"second", QSize(277, 454)});
    QCOMPARE(ProgramWindows::instance().count(), 2);
    // One window is still alive, so the signal must not fire yet.
    first.reset();
    QCOMPARE(last_gone.count(), 0);
    second.reset();
    QCOMPARE(last_gone.count(), 1);
    QCOMPARE(ProgramWindows::instance().count(), 0);
}

QTEST_MAIN(TopLevelWindowTest)
#include "top_level_window_test.moc"
