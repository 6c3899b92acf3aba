/*
 * Checks the Login window against fixed captions, sizes, control places, label texts and colours,
 * then tests how it behaves: the password box masks what is typed, the feedback label opens the
 * join link, and a sign-in that cannot reach the service shows the failure box. Each test opens
 * its own window through open_login_window. initTestCase applies the program font once, so text
 * extents, line pitch and the font-family check all measure with that font. The last test routes
 * the service host to a closed loopback port through YEJIAN_CONNECT_TO. A ScriptedShell records
 * the message box there instead of showing it.
 */
#include "gui/login_window.h"
#include "app/service_constants.h"
#include "gui/sign_in.h"
#include "platform/qt/program_font.h"
#include "platform/qt/scripted_shell.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace yejian;
using platform::Label;

namespace {

std::unique_ptr<gui::LoginWindow> open_login_window()
{
    // A window built with the default constructor and opened, so its controls have their final
    // geometry and visibility; the unique_ptr deletes it when the test returns.
    auto window = std::make_unique<gui::LoginWindow>();
    window->open();
    return window;
}

// Where a label's text is drawn, in client coordinates.
QRect drawn_text_rect(const Label& label)
{
    // The rectangle starts at the label's top-left corner and takes text_extent as its size, so it
    // covers the space the text needs rather than the whole label box.
    return {label.geometry().topLeft(), label.text_extent()};
}

// A loopback port that was free a moment ago and that nobody listens on.
int closed_loopback_port()
{
    // Binding to port 0 lets the kernel choose a free ephemeral port, and getsockname reads back
    // which one. The socket is closed without ever listening, so a connection to that port is
    // refused.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // sin_port is in network byte order, hence ntohs. If socket, bind or getsockname fails the
    // port stays 0, which the caller rejects with port > 0.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

} // namespace

// Each private slot is one Qt Test case; initTestCase runs once before all of them.
class LoginWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Every measurement below depends on the font in use, so it is set once before any window
    // exists.
    void initTestCase() { platform::apply_program_font(); }
    void windowCaptionAndSize();
    void controlsSitWhereTheTableSays_data();
    void controlsSitWhereTheTableSays();
    void labelTextsAndColours();
    void everyTextFitsItsPlaceWithoutOverlap();
    void passwordBoxShowsStarsWhileTheTypedTextIsRead();
    void feedbackLabelOpensTheJoinLinkOncePerPress();
    void failedSignInShowsTheFailureBoxAndKeepsTheWindow();
};

void LoginWindowTest::windowCaptionAndSize()
{
    auto window = open_login_window();
    // The caption includes the trailing full-width colon.
    QCOMPARE(window->windowTitle(), QStringLiteral("测试版-请登录叶笺账户："));
    // outer_size is 6 wider and 28 taller than the 305×240 client area checked on the next line.
    QCOMPARE(window->outer_size(), QSize(311, 268));
    QCOMPARE(window->size(), QSize(305, 240));
    // The window must offer neither a minimize nor a maximize button.
    QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
}

// Each row names a control by its object name and gives its exact meta-object class name and its
// client rectangle as (x, y, width, height).
void LoginWindowTest::controlsSitWhereTheTableSays_data()
{
    QTest::addColumn<QString>("form_name");
    QTest::addColumn<QString>("class_name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("greeting") << "标签2" << "yejian::platform::Label" << QRect(6, 11, 304, 40);
    // The hint's box ends at y = 59 + 77 = 136, below the feedback label's top at 123. Label boxes
    // may therefore overlap, and the overlap test compares drawn text extents instead.
    QTest::newRow("hint") << "标签3" << "yejian::platform::Label" << QRect(7, 59, 296, 77);
    QTest::newRow("feedback") << "标签4" << "yejian::platform::Label" << QRect(36, 123, 232, 40);
    QTest::newRow("captions") << "标签1" << "yejian::platform::Label" << QRect(14, 172, 51, 53);
    QTest::newRow("e-mail") << "编辑框1" << "yejian::platform::EditBox" << QRect(72, 167, 146, 24);
    QTest::newRow("password") << "编辑框2" << "yejian::platform::EditBox" << QRect(72, 202, 146, 24);
    QTest::newRow("login") << "按钮1" << "yejian::platform::PushButton" << QRect(233, 168, 58, 57);
}

void LoginWindowTest::controlsSitWhereTheTableSays()
{
    QFETCH(QString, form_name);
    QFETCH(QString, class_name);
    QFETCH(QRect, place);
    auto window = open_login_window();
    auto* control = window->findChild<QWidget*>(form_name);
    QVERIFY(control);
    // className() gives the most derived class, so a control of a subclass would not match the
    // expected name.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), class_name);
    // The geometry must match exactly, with no tolerance for a pixel.
    QCOMPARE(control->geometry(), place);
    // isVisible is true only because open_login_window has already opened the window.
    QVERIFY(control->isVisible());
}

void LoginWindowTest::labelTextsAndColours()
{
    auto window = open_login_window();
    // hand_cursor tells whether the label shows the pointing-hand cursor; among these rows only
    // the clickable feedback label sets it.
    struct Expected {
        const char* form_name;
        std::string text;
        QColor colour;
        bool hand_cursor;
    };
    // The texts use CR LF pairs, and get_text must return them byte for byte. The caption label's
    // three line breaks put 密码 on its fourth line.
    const Expected labels[] = {
        {"标签2",
         "感谢使用叶笺素材上传助手！\r\n\r\n账号必须是邮箱账号和密码登陆！QQ/微博等账号不行！\r\n",
         QColor(0, 0, 0), false},
        {"标签3",
         "若不知道邮箱请先在叶笺账号设置里把\"邮箱\",\"密码\"\r\n\r\n设置好了再来这里登陆，本工具可以"
         "24小时挂机自动\r\n\r\n上传素材，每天可以稳定传4000+张以上的图片！",
         QColor(255, 0, 0), false},
        {"标签4", gui::login_feedback_text(), QColor(0, 0, 128), true},
        {"标签1", "账  号：\r\n\r\n\r\n密  码：", QColor(0, 0, 0), false},
    };
    for (const Expected& expected : labels) {
        auto* label = window->findChild<Label*>(QString::fromUtf8(expected.form_name));
        QVERIFY(label);
        QCOMPARE(label->get_text(), expected.text);
        QCOMPARE(label->text_colour(), expected.colour);
        // The cursor shape must be the hand exactly when hand_cursor is set, so a hand cursor on
        // any other label fails too.
        QCOMPARE(label->cursor().shape() == Qt::PointingHandCursor, expected.hand_cursor);
    }
    // The feedback line names the group and ends in a click-here mark, on one line.
    const std::string feedback = gui::login_feedback_text();
    // The feedback text comes from login_feedback_text, so these checks hold whatever its wording
    // is.
    QVERIFY(feedback.find(service::feedback_group_number) != std::string::npos);
    QVERIFY(feedback.ends_with("【点此加入】"));
    // A line feed anywhere in the text would break the one-line rule.
    QVERIFY(feedback.find('\n') == std::string::npos);

    // The window opens with the 登录 caption and both boxes empty.
    QCOMPARE(window->login_button().get_caption(), std::string("登录"));
    QCOMPARE(window->email_text(), std::string());
    QCOMPARE(window->password_text(), std::string());
}

void LoginWindowTest::everyTextFitsItsPlaceWithoutOverlap()
{
    auto window = open_login_window();
    // QFontInfo reports the family actually resolved, so the check fails if a fallback font is
    // used in place of the program font.
    QCOMPARE(QFontInfo(window->font()).family(), QString::fromLatin1(platform::program_font_family));
    const QRect client = window->rect();
    const QList<Label*> labels = window->findChildren<Label*>();
    // Exactly four labels must exist; a new label would have to be added to the lists in this
    // file.
    QCOMPARE(labels.size(), 4);
    QList<QRect> texts;
    for (Label* label : labels) {
        const QRect text = drawn_text_rect(*label);
        // The text must fit the label in both width and height. The label's object name is printed
        // when it doesn't.
        QVERIFY2(label->text_extent().width() <= label->width()
                     && label->text_extent().height() <= label->height(),
                 qPrintable(label->objectName()));
        QVERIFY2(client.contains(text), qPrintable(label->objectName()));
        texts.append(text);
    }
    // The two edit boxes and the button take part with their whole geometry.
    for (const char* name : {"编辑框1", "编辑框2", "按钮1"})
        texts.append(window->findChild<QWidget*>(QString::fromUtf8(name))->geometry());
    // Each pair is checked once. On failure the message gives two indices into texts: 0 to 3 are
    // labels in findChildren order, 4 and 5 the edit boxes, 6 the button.
    for (int i = 0; i < texts.size(); ++i) {
        for (int j = i + 1; j < texts.size(); ++j)
            QVERIFY2(!texts[i].intersects(texts[j]), qPrintable(QString("%1 %2").arg(i).arg(j)));
    }
    QPushButton& button = window->login_button();
    // The caption must be strictly narrower than the button.
    QVERIFY(button.fontMetrics().horizontalAdvance(button.text()) < button.width());
    // Each field caption sits level with its box.
    auto* captions = window->findChild<Label*>(QStringLiteral("标签1"));
    for (auto [line, box_name] : {std::pair{0, "编辑框1"}, std::pair{3, "编辑框2"}}) {
        const int line_middle = captions->y() + line * captions->line_pitch()
            + captions->fontMetrics().height() / 2;
        const QRect box = window->findChild<QWidget*>(QString::fromUtf8(box_name))->geometry();
        QVERIFY2(qAbs(line_middle - box.center().y()) <= 3, box_name);
    }
}

void LoginWindowTest::passwordBoxShowsStarsWhileTheTypedTextIsRead()
{
    auto window = open_login_window();
    auto* email = window->findChild<QLineEdit*>(QStringLiteral("编辑框1"));
    auto* password = window->findChild<QLineEdit*>(QStringLiteral("编辑框2"));
    // The leading and trailing blanks must survive, so email_text is expected to return the box
    // text untrimmed.
    QTest::keyClicks(email, QStringLiteral(" me@mail.example "));
    QTest::keyClicks(password, QStringLiteral("s3cret &+"));
    // "s3cret &+" is nine characters, including the blank, so nine stars are shown. password_text
    // still returns the real text.
    QCOMPARE(password->displayText(), QStringLiteral("*********"));
    QCOMPARE(window->password_text(), std::string("s3cret &+"));
    QCOMPARE(window->email_text(), std::string(" me@mail.example "));
    // Only the password box masks its text.
    QCOMPARE(email->echoMode(), QLineEdit::Normal);
}

void LoginWindowTest::feedbackLabelOpensTheJoinLinkOncePerPress()
{
    // The ScriptedShell records opened addresses and message boxes instead of acting on them.
    // ShellOverride puts it in place for as long as in_place lives.
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    auto window = open_login_window();
    auto* feedback = window->findChild<Label*>(QStringLiteral("标签4"));
    // A press followed by a release must open the join link exactly once.
    QTest::mousePress(feedback, Qt::LeftButton);
    QTest::mouseRelease(feedback, Qt::LeftButton);
    QCOMPARE(desktop.opened_addresses(), std::vector<std::string>{service::join_link});
    // A second left press alone adds one more address, so the link opens on the press, and the
    // earlier release opened nothing. The right-button press and the press on 标签3 add nothing.
    QTest::mousePress(feedback, Qt::LeftButton);
    QTest::mousePress(feedback, Qt::RightButton);
    QTest::mousePress(window->findChild<Label*>(QStringLiteral("标签3")), Qt::LeftButton);
    QCOMPARE(desktop.opened_addresses(),
             (std::vector<std::string>{service::join_link, service::join_link}));
    // Opening the link shows no message box.
    QVERIFY(desktop.messages().empty());
}

void LoginWindowTest::failedSignInShowsTheFailureBoxAndKeepsTheWindow()
{
    // The service cannot be reached at all: its port on this machine is closed.
    const int port = closed_loopback_port();
    // A port of 0 means the socket could not be bound, and the test cannot go on.
    QVERIFY(port > 0);
    // The entry has the form host:port:ip:port. It sends yejian.example:443 to the closed loopback
    // port, so the connection is refused at once instead of timing out.
    qputenv("YEJIAN_CONNECT_TO", "yejian.example:443:127.0.0.1:" + QByteArray::number(port));

    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    // A QPointer because the window could delete itself during the attempt, which would turn the
    // pointer null. The window is given gui::sign_in as its handler.
    QPointer<gui::LoginWindow> window = new gui::LoginWindow(gui::sign_in);
    window->open();
    QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("编辑框1")), "a@b.example");
    QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("编辑框2")), "wrong");
    // The click returns while the attempt is still running, and the button stays disabled until
    // the attempt ends.
    QTest::mouseClick(&window->login_button(), Qt::LeftButton);
    // No second attempt while the first one runs.
    QVERIFY(!window->login_button().isEnabled());

    // QTRY keeps the event loop running while it waits up to 30 seconds for the button to come
    // back, which marks the attempt's end.
    QTRY_VERIFY_WITH_TIMEOUT(window->login_button().isEnabled(), 30000);
    // The sign-in is joined before the recorded messages are read.
    gui::join_sign_in();
    const auto messages = desktop.messages();
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].title, std::string("失败"));
    QCOMPARE(messages[0].text, std::string("登录失败, 请重试!"));
    QVERIFY(messages[0].icon == platform::MessageIcon::stop);
    // Pending deferred deletes run here, so a window that had scheduled its own deletion would be
    // gone. QVERIFY(window) therefore shows that a failure keeps the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QCOMPARE(window->email_text(), std::string("a@b.example"));
    QCOMPARE(window->password_text(), std::string("wrong"));
    // Nothing else owns the window, so it is deleted by hand. The variable is unset so that later
    // code is not routed to the closed port.
    delete window;
    qunsetenv("YEJIAN_CONNECT_TO");
}

QTEST_MAIN(LoginWindowTest)
#include "login_window_test.moc"
