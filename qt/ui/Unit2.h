#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace pravelo {

// The About window: icon, name with version and the help text. Created hidden at start; closing only hides
// it.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

public Q_SLOTS:
    // Shows the window, or brings it forward when it is already open.
    void showAbout();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();

    QLabel *Image1 = nullptr;
    QLabel *lblExeName = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    bool m_placed = false;
};

} // namespace pravelo
