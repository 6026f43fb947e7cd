#include "qt/ui/Unit2.h"

#include "capture/StripDesign.h"
#include "qt/platform/QtGeometry.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTextCursor>

namespace pravelo {

namespace {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The help text as designed; FormCreate puts the version line above it.
QString designedMemoText() {
    QStringList lines;
    for (const std::string_view line : kHelpLines)
        lines << text(line);
    return lines.join(u'\n');
}

// Sizes are in pixels at 96 dpi; Qt's high-DPI scaling maps them onto denser screens.
QFont segoeUi(int pixelSize) {
    // Where Segoe UI is missing (Linux), IPA P Gothic takes the whole text: it has the kana and kanji, and
    // its narrower Latin keeps every designed line on one row of the memo, as on Windows.
    QFont font;
    font.setFamilies({text(kAbout.fontFace), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(text(kAbout.caption));
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pravelo.png"))));
    // The About window must never keep the program running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(toQSize(kAbout.client));
    setFont(segoeUi(kAbout.fontHeight));

    // The desktop's button face, as designed, whatever palette the desktop has.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(toQRect(kAbout.icon));
    Image1->setPixmap(QPixmap(QStringLiteral(":/pravelo.png")));

    lblExeName = new QLabel(text(kStrip.designedCaption), this);
    lblExeName->setObjectName(text(kAbout.label.name));
    lblExeName->setFont(segoeUi(kAbout.label.fontHeight));
    lblExeName->move(kAbout.label.place.x, kAbout.label.place.y);
    lblExeName->adjustSize();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(text(kAbout.memo.name));
    Memo1->setGeometry(toQRect(kAbout.memo.place));
    Memo1->setFont(segoeUi(kAbout.memo.fontHeight));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setPlainText(designedMemoText());
    // The memo is the only control that takes focus, so it comes first in the tab order.
    setFocusProxy(Memo1);
    // As a dialog closes: it is only hidden, as by its close button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    FormCreate();
}

void TForm2::FormCreate() {
    const QString versionLine = text(kAbout.label.text);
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
