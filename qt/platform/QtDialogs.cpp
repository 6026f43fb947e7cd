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

std::optional<SaveTarget> QtDialogs::chooseSaveFile(QWidget *parent) {
    QFileDialog dialog(parent);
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
    return SaveTarget{dialog.selectedFiles().constFirst(), dialog.selectedNameFilter() == kPngFilter ? 1 : 0};
}

void QtDialogs::information(QWidget *parent, const QString &text) {
    QMessageBox::information(parent, title(), text, QMessageBox::Ok);
}

void QtDialogs::error(QWidget *parent, const QString &text) {
    QMessageBox::critical(parent, title(), text, QMessageBox::Ok);
}

} // namespace pravelo
