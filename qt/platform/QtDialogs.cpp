/*
 * Runs each dialog modally over m_parent, so a call returns only when the user has closed it. The
 * choosers answer std::nullopt when the user backs out, which callers must keep apart from a real
 * answer. Paths pass between Qt and the standard library as UTF-16, message texts as UTF-8.
 */
#include "qt/platform/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace pravelo {

namespace {
// The filters are both shown and compared as whole strings, so the dialog and the tests on its
// answer must use these same constants.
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
    // filterSelected comes only when the user changes the type, so the suffix for the type
    // selected first is set here.
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    // A name typed without an extension takes the one of the chosen file type.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter == kPngFilter ? QStringLiteral("png") : QStringLiteral("jpg"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The number follows the chosen type and not the extension: "a" under jpg gives "a.jpg" and 0,
    // while "a.png" typed under jpg keeps its name and still gives 0.
    return SaveTarget{std::filesystem::path(dialog.selectedFiles().constFirst().toStdU16String()),
                      dialog.selectedNameFilter() == kPngFilter ? 1 : 0};
}

// There are three answers: a path is the folder chosen, an empty path means going back to the save
// dialog, and std::nullopt means the user left the question or the chooser without deciding.
std::optional<std::filesystem::path> QtDialogs::chooseHandInFolder(const std::filesystem::path &current) {
    const QString currentFolder = QString::fromStdU16String(current.u16string());
    // A student or a teacher meets the two ways out first, in words, before the chooser.
    QMessageBox question(QMessageBox::Question, title(),
                         QStringLiteral("ファイル保存モードで押したときの画像の提出先"), QMessageBox::Cancel,
                         m_parent);
    question.setInformativeText(currentFolder.isEmpty()
                                    ? QStringLiteral("提出先フォルダはまだありません。")
                                    : QStringLiteral("いまの提出先フォルダ: ") + currentFolder);
    QPushButton *choose = question.addButton(QStringLiteral("フォルダを選ぶ"), QMessageBox::AcceptRole);
    QPushButton *none =
        question.addButton(QStringLiteral("保存ダイアログに戻す"), QMessageBox::DestructiveRole);
    question.setDefaultButton(choose);
    question.exec();
    // The buttons are the program's own, so the answer is found by comparing pointers and not from
    // the value of exec().
    if (question.clickedButton() == none)
        return std::filesystem::path();
    if (question.clickedButton() != choose)
        return std::nullopt;
    const QString chosen = QFileDialog::getExistingDirectory(m_parent, QStringLiteral("提出先フォルダ"),
                                                             currentFolder, QFileDialog::ShowDirsOnly);
    // Leaving the chooser gives an empty string; passed on as a path it would read as the wish to
    // return to the save dialog.
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdU16String());
}

std::optional<std::filesystem::path> QtDialogs::chooseFolder(const std::string &title,
                                                             const std::filesystem::path &start) {
    const QString chosen = QFileDialog::getExistingDirectory(m_parent, QString::fromStdString(title),
                                                             QString::fromStdU16String(start.u16string()),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdU16String());
}

// Closing the box or pressing Escape counts as Cancel and gives false; Enter accepts, since OK is
// the default button.
bool QtDialogs::confirm(const std::string &text) {
    return QMessageBox::question(m_parent, title(), QString::fromStdString(text),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

void QtDialogs::information(const std::string &text) {
    QMessageBox::information(m_parent, title(), QString::fromStdString(text), QMessageBox::Ok);
}

void QtDialogs::error(const std::string &text) {
    QMessageBox::critical(m_parent, title(), QString::fromStdString(text), QMessageBox::Ok);
}

} // namespace pravelo
