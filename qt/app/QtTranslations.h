#pragma once

class QCoreApplication;

namespace pravelo {

// Qt's own texts (the name line's edit menu, the print and save dialogs, message box buttons) in the
// system's language; the program's own texts are Japanese whatever the language.
void loadQtTranslations(QCoreApplication &app);

} // namespace pravelo
