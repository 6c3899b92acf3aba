#include "platform/qt/gui_requests.h"
#include "platform/qt/qt_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QMessageBox>
#include <QtTest>

#include <thread>

using namespace yejian::platform;

namespace {

QMessageBox* shown_message_box()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

class QtShellTest : public QObject {
    Q_OBJECT
private slots:
    void init() { reset_gui_shutdown(); }
    void cleanupTestCase() { reset_gui_shutdown(); }
    void postedBoxLeavesTheGuiFreeAndTheCallerGoesOn();
    void boxesShowOutsideTextLiterally();
};

// The service's words and file names in a box are shown as written: an <img> is not loaded,
// a <b> does not turn bold, whether the box only tells or asks.
void QtShellTest::boxesShowOutsideTextLiterally()
{
    QtShell qt_shell;
    const QString sentence = QStringLiteral("上传被服务器拒绝：<img src=/some/fifo>（HTTP 400）\n<b>坏</b>.jpg");
    qt_shell.post_message(sentence.toStdString(), "提示", MessageIcon::stop);
    QTRY_VERIFY(shown_message_box() != nullptr);
    QMessageBox* box = shown_message_box();
    QCOMPARE(box->textFormat(), Qt::PlainText);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), sentence);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(shown_message_box() == nullptr);

    // A question: answered by a click once it shows.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(shown_message_box() != nullptr);
        QMessageBox* asked = shown_message_box();
        QCOMPARE(asked->textFormat(), Qt::PlainText);
        QCOMPARE(asked->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text(), sentence);
        asked->buttons().first()->click();
    });
    qt_shell.ask_yes_no(sentence.toStdString(), "提示", nullptr, false);
    QTRY_VERIFY(shown_message_box() == nullptr);
}

void QtShellTest::postedBoxLeavesTheGuiFreeAndTheCallerGoesOn()
{
    QtShell qt_shell;
    // From another thread, as a batch's end once was, and from the GUI thread itself.
    std::thread worker([&] { qt_shell.post_message("全部处理完毕！", "提示", MessageIcon::information); });
    worker.join(); // returned without anybody closing the box
    QTRY_VERIFY(shown_message_box() != nullptr);
    QMessageBox* box = shown_message_box();
    QCOMPARE(box->text(), QStringLiteral("全部处理完毕！"));
    QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QVERIFY(box->parentWidget() == nullptr);
    QCOMPARE(box->buttons().size(), 1);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(shown_message_box() == nullptr);

    qt_shell.post_message("登录失败, 请重试!", "失败", MessageIcon::stop);
    QVERIFY(shown_message_box() != nullptr);
    QCOMPARE(shown_message_box()->icon(), QMessageBox::Critical);
    shown_message_box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(shown_message_box() == nullptr);
}

QTEST_MAIN(QtShellTest)
#include "qt_shell_test.moc"
