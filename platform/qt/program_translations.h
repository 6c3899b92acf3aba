#pragma once
// Qt's own texts in the program's language. The windows' texts are Chinese whatever the
// user's locale, so the texts Qt supplies around them (the buttons of message boxes and
// dialogs, the file dialog, the right-click menus of text fields) are Chinese too, from Qt's
// own zh_CN catalogue (Debian ships it in qt6-translations-l10n, a dependency of the package).
// Qt's default locale becomes zh_CN too, so what Qt words from a locale (the file dialog's
// file types) matches; dates and numbers the desktop formats stay the user's.
// Without the catalogue Qt's texts stay English and nothing else changes.

namespace yejian::platform {

// The language of Qt's texts, as Qt names its catalogues.
inline constexpr const char* program_language = "zh_CN";

// Puts Qt's catalogue for the program's language in place and makes it Qt's default locale;
// call once the QApplication exists (again is harmless). False when the catalogue is not
// installed.
bool install_qt_translations();

} // namespace yejian::platform
