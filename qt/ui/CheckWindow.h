#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace pravelo {

// The self-check's report, for an admin to read and copy: a read-only box and a button that puts the whole
// report on the clipboard.
class CheckWindow final : public QDialog {
    Q_OBJECT

public:
    explicit CheckWindow(const QString &report, QWidget *parent = nullptr);

    QPlainTextEdit *text() const { return m_text; }

public Q_SLOTS:
    void copyReport();

private:
    QPlainTextEdit *m_text = nullptr;
};

} // namespace pravelo
