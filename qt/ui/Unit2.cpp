#include "qt/ui/Unit2.h"

#include "capture/HelpText.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTextCursor>

namespace pravelo {

namespace {

// The help text as designed; FormCreate puts the version line above it.
QString designedMemoText() {
    QStringList text;
    for (const std::string_view line : kHelpLines)
        text << QString::fromUtf8(line.data(), qsizetype(line.size()));
    return text.join(u'\n');
}

// Sizes are in pixels at 96 dpi; Qt's high-DPI scaling maps them onto denser screens.
QFont segoeUi(int pixelSize) {
    // Where Segoe UI is missing (Linux), IPA P Gothic takes the whole text: it has the kana and kanji, and
    // its narrower Latin keeps every designed line on one row of the memo, as on Windows.
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pravelo.png"))));
    // The About window must never keep the program running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(630, 590);
    setFont(segoeUi(12));

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 16, 48, 48);
    Image1->setPixmap(QPixmap(QStringLiteral(":/pravelo.png")));

    lblExeName = new QLabel(QStringLiteral("Pravelo"), this);
    lblExeName->setObjectName(QStringLiteral("lblExeName"));
    lblExeName->setFont(segoeUi(20));
    lblExeName->move(72, 32);
    lblExeName->adjustSize();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 80, 609, 489);
    Memo1->setFont(segoeUi(15));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setPlainText(designedMemoText());
    // The memo is the only control that takes focus, so it comes first in the tab order.
    setFocusProxy(Memo1);

    FormCreate();
}

void TForm2::FormCreate() {
    const QString versionLine = QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size()));
    lblExeName->setText(versionLine);
    lblExeName->adjustSize();
    QTextCursor(Memo1->document()).insertText(versionLine + QStringLiteral("\n\n"));
}

void TForm2::showAbout() {
    show();
    raise();
    activateWindow();
}

void TForm2::showEvent(QShowEvent *event) {
    // Centred once; after that the window opens where the user left it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        if (const QScreen *target = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(target->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

} // namespace pravelo
