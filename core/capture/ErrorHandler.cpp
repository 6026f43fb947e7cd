#include "capture/ErrorHandler.h"

#include "base/AppError.h"
#include "ports/Dialogs.h"

#include <new>

namespace pravelo {

ErrorHandler::ErrorHandler(Dialogs &dialogs) : m_dialogs(dialogs) {}

void ErrorHandler::show(const std::string &message) {
    m_dialogs.error(message);
}

bool ErrorHandler::run(const std::function<void()> &work) noexcept {
    try {
        try {
            work();
            return true;
        } catch (const AppError &error) {
            show(error.message());
        } catch (const std::bad_alloc &) {
            show("メモリーが不足しています");
        } catch (const std::exception &error) {
            show(error.what());
        } catch (...) {
            show("不明なエラーが発生しました");
        }
    } catch (...) {
        // The message box itself failed (no memory left for it): the program goes on all the same.
    }
    return false;
}

} // namespace pravelo
