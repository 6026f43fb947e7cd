#include "qt/platform/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace pravelo {

namespace {
const QString kJpgFilter = QStringLiteral("jpg(*.jpg)");
const QString kPngFilter = QStringLiteral("pmg(*.png)");

QString title() {
    return QApplication::applicationDisplayName();
}
} // namespace

std::optional<SaveTarget> QtDialogs::chooseSaveFile() {
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({kJpgFilter, kPngFilter});
    dialog.selectNameFilter(kJpgFilter);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    // A name typed without an extension takes the one of the chosen file type.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter == kPngFilter ? QStringLiteral("png") : QStringLiteral("jpg"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveTarget{std::filesystem::path(dialog.selectedFiles().constFirst().toStdU16String()),
                      dialog.selectedNameFilter() == kPngFilter ? 1 : 0};
}

void QtDialogs::information(const std::string &text) {
    QMessageBox::information(m_parent, title(), QString::fromStdString(text), QMessageBox::Ok);
}

void QtDialogs::error(const std::string &text) {
    QMessageBox::critical(m_parent, title(), QString::fromStdString(text), QMessageBox::Ok);
}

} // namespace pravelo
