/*
 * Drives one progress dialog that is built on the first update and reused afterwards, with close
 * only hiding it.
 */
#include "qt/platform/QtProgressWindow.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <climits>

namespace pravelo {

QtProgressWindow::QtProgressWindow() = default;
QtProgressWindow::~QtProgressWindow() = default;

bool QtProgressWindow::update(const std::string &text, std::size_t done, std::size_t total) {
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>();
        m_dialog->setWindowTitle(QApplication::applicationDisplayName() + QStringLiteral(" 回収"));
        m_dialog->setCancelButtonText(QStringLiteral("中止"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        // Left on, these two would reset and hide the dialog as soon as the value reached the
        // maximum.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
    }
    // The dialog counts in int, and a range of 0 to 0 would show a busy bar. So a total of 0
    // becomes 1, and a done of 7 out of 5 shows as 5.
    const int maximum = int(std::min<std::size_t>(std::max<std::size_t>(total, 1), INT_MAX));
    m_dialog->setMaximum(maximum);
    m_dialog->setLabelText(QString::fromStdString(text));
    m_dialog->setValue(int(std::min<std::size_t>(done, std::size_t(maximum))));
    m_dialog->show();
    // Draws the text and takes a press of the button or the window's close box.
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

void QtProgressWindow::close() {
    if (m_dialog)
        m_dialog->hide();
}

} // namespace pravelo
