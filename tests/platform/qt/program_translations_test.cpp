// Qt's own texts around the program's: the buttons of a real message box and of the real file
// dialogs the shell opens, and the right-click menu of a text field, all in Chinese once the
// program's translations are installed, whatever the locale the tests run under.

#include "platform/qt/gui_requests.h"
#include "platform/qt/program_translations.h"
#include "platform/qt/qt_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace yejian::platform;

namespace {

// Chinese characters, and no English word: a mnemonic such as "(&O)" may remain, and a menu
// item's shortcut after its tab ("Ctrl+Z") is a key's name.
bool speaks_chinese(QString text)
{
    text = text.section(u'\t', 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return text.contains(han) && !text.contains(word);
}

// Once a shown dialog of the type appears, hands it to `inspect` (which must close it).
template <typename Dialog>
void when_shown(std::function<void(Dialog&)> inspect)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<Dialog*>(window); dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                inspect(*dialog);
                return;
            }
        }
    });
    poll->start();
}

} // namespace

class ProgramTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void messageBoxButtonIsChinese();
    void fileDialogsAreChinese();
    void textFieldMenuIsChinese();
};

void ProgramTranslationsTest::initTestCase()
{
    QVERIFY2(install_qt_translations(), "Qt's zh_CN catalogue is missing: install qt6-translations-l10n");
    QVERIFY(install_qt_translations()); // a second call keeps the one in place
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
}

void ProgramTranslationsTest::messageBoxButtonIsChinese()
{
    QString ok_text;
    when_shown<QMessageBox>([&](QMessageBox& box) {
        ok_text = box.button(QMessageBox::Ok)->text();
        box.button(QMessageBox::Ok)->click();
    });
    QtShell().show_message("全部处理完毕！", "提示", MessageIcon::information); // returns once closed
    QCOMPARE(ok_text, QStringLiteral("确定"));
}

void ProgramTranslationsTest::fileDialogsAreChinese()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    struct Seen {
        QStringList buttons;
        QStringList labels;
    };
    const auto inspect = [](Seen& seen) {
        return [&seen](QFileDialog& dialog) {
            const auto* box = dialog.findChild<QDialogButtonBox*>();
            for (QAbstractButton* button : box->buttons())
                seen.buttons << button->text();
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    seen.labels << label->text();
            dialog.reject();
        };
    };

    Seen open;
    when_shown<QFileDialog>(inspect(open));
    QVERIFY(QtShell().choose_files("选择欲上传的文件：", folder.path().toStdString(), nullptr).empty());
    QCOMPARE(open.buttons.size(), 2);
    QVERIFY2(open.buttons.contains(QStringLiteral("打开(&O)")), qPrintable(open.buttons.join(u'|')));
    QVERIFY2(open.buttons.contains(QStringLiteral("取消")), qPrintable(open.buttons.join(u'|')));
    QVERIFY(!open.labels.isEmpty());
    for (const QString& label : open.labels)
        QVERIFY2(speaks_chinese(label), qPrintable(label));

    Seen save;
    when_shown<QFileDialog>(inspect(save));
    QVERIFY(QtShell().choose_save_file("导出为 CSV", (folder.path() + "/rows.csv").toStdString(), "CSV 文件 (*.csv)",
                                       nullptr).empty());
    QCOMPARE(save.buttons.size(), 2);
    for (const QString& button : save.buttons)
        QVERIFY2(speaks_chinese(button), qPrintable(button));
}

void ProgramTranslationsTest::textFieldMenuIsChinese()
{
    QLineEdit field(QStringLiteral("demo@yejian.example"));
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    int items = 0;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        ++items;
        QVERIFY2(speaks_chinese(action->text()), qPrintable(action->text()));
    }
    QVERIFY(items >= 5); // undo, redo, cut, copy, paste, delete, select all
}

QTEST_MAIN(ProgramTranslationsTest)
#include "program_translations_test.moc"
