/*
 * Shows a finished report in a read-only box, with one button to copy it and one to close. The box
 * is also the only store of the text: copyReport() reads it back from there.
 */
#include "qt/ui/CheckWindow.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pravelo {

CheckWindow::CheckWindow(const QString &report, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CheckWindow"));
    setWindowTitle(QStringLiteral("動作確認"));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("report"));
    m_text->setReadOnly(true);
    // Long report lines scroll sideways instead of breaking.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setPlainText(report);
    m_text->setAccessibleName(QStringLiteral("動作確認の結果"));
    auto *buttons = new QDialogButtonBox(this);
    // ActionRole leaves the dialog open after a click, while RejectRole below makes the box emit
    // rejected(), which closes it.
    QPushButton *copy = buttons->addButton(QStringLiteral("コピー"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    connect(copy, &QPushButton::clicked, this, &CheckWindow::copyReport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(760, 320);
}

void CheckWindow::copyReport() {
    // Takes the whole text, whatever is selected.
    QGuiApplication::clipboard()->setText(m_text->toPlainText());
}

} // namespace pravelo
