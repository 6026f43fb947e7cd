/*
 * Runs a piece of work and turns whatever it throws into an error dialog and a false result.
 */
#include "platform/ErrorHandler.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"

#include <new>

namespace pravelo {

ErrorHandler::ErrorHandler(Dialogs &dialogs) : m_dialogs(dialogs) {}

void ErrorHandler::show(QWidget *parent, const QString &message) {
    m_dialogs.error(parent, message);
}

// Being noexcept, it ends the program if showing the message itself throws.
bool ErrorHandler::run(QWidget *parent, const std::function<void()> &work) noexcept {
    // The order matters: AppError and bad_alloc derive from std::exception, whose handler would
    // take them if it came first.
    try {
        work();
        return true;
    } catch (const AppError &error) {
        show(parent, QString::fromStdString(error.message()));
    } catch (const std::bad_alloc &) {
        show(parent, QStringLiteral("メモリーが不足しています"));
    } catch (const std::exception &error) {
        show(parent, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        show(parent, QStringLiteral("不明なエラーが発生しました"));
    }
    return false;
}

} // namespace pravelo
