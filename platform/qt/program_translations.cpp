#include "platform/qt/program_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace yejian::platform {
namespace {

// The translator is a child of the application, found again by this name.
constexpr const char* translator_name = "yejian-qt-translations";

} // namespace

bool install_qt_translations()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return false;
    if (application->findChild<QTranslator*>(QString::fromLatin1(translator_name), Qt::FindDirectChildrenOnly))
        return true;
    // Texts Qt makes from a locale (the file dialog's file types and dates) match its words.
    QLocale::setDefault(QLocale(QString::fromLatin1(program_language)));
    // "qtbase" holds the texts of Qt Core, Gui and Widgets: everything the windows use.
    auto* translator = new QTranslator(application);
    translator->setObjectName(QString::fromLatin1(translator_name));
    if (!translator->load(QLocale(QString::fromLatin1(program_language)), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace yejian::platform
