/*
 * Asks Qt for the executable's folder, guarding the time before any application object exists.
 */
#include "platform/qt/program_folder.h"

#include <QCoreApplication>

namespace yejian::platform {

std::string program_folder()
{
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath().toStdString();
}

} // namespace yejian::platform
