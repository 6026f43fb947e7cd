/*
 * Checks the about window: its text, its fixed frame, its icon, and how it opens and closes. The
 * fixture creates a new hidden window for each test and looks up its parts by object name; tests
 * that need layout, focus or a position call showAbout() first. Closing only hides the window, so
 * the same object is shown again later and must keep its text and place. As the memo has no scroll
 * bars, several tests prove that all of the text can be seen and drawn with the fonts in use.
 */
#include "capture/HelpText.h"
#include "qt/ui/Unit2.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <memory>

namespace pravelo {
namespace {

class TForm2Test : public ::testing::Test {
protected:
    // The three parts belong to the form and are only borrowed here. A renamed part gives null and
    // ends the test before it is used.
    void SetUp() override {
        m_form = std::make_unique<TForm2>();
        m_memo = m_form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        m_label = m_form->findChild<QLabel *>(QStringLiteral("lblExeName"));
        m_image = m_form->findChild<QLabel *>(QStringLiteral("Image1"));
        ASSERT_NE(m_memo, nullptr);
        ASSERT_NE(m_label, nullptr);
        ASSERT_NE(m_image, nullptr);
    }

    // Empty lines are kept, so an index in this list is the line's position in the window less
    // one.
    QStringList memoLines() const { return m_memo->toPlainText().split(u'\n'); }

    // Looks at all windows of the application, not just the fixture's, so a second one created by
    // mistake would be counted too.
    int visibleAboutWindows() const {
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<TForm2 *>(w) && w->isVisible() ? 1 : 0;
        return count;
    }

    std::unique_ptr<TForm2> m_form;
    QPlainTextEdit *m_memo = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_image = nullptr;
};

TEST_F(TForm2Test, CreationPutsVersionAboveTheDesignedHelpText) {
    EXPECT_EQ(m_form->objectName(), "Form2");
    EXPECT_EQ(m_form->windowTitle(), "Form2");
    EXPECT_EQ(m_label->text(), QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size())));
    EXPECT_EQ(m_label->size(), m_label->sizeHint()) << "the label is sized to its text";
    EXPECT_LT(m_label->geometry().bottom(), m_memo->geometry().top()) << "the version is above the text";

    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(m_memo->document()->blockCount(), 23);

    struct Row {
        const char *proves;
        int line; // 1-based, as the window shows it
        QString text;
    };
    const Row rows[] = {
        {"version line comes first", 1,
         QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size()))},
        {"an empty line follows the version", 2, QString()},
        {"designed line 1 follows", 3,
         QStringLiteral("♪Pravelo.exeを実行すると、デスクトップ画面の中央にソフトが表示されます。")},
        {"designed empty line 2 kept", 4, QString()},
        {"half-width spaces and brackets of line 4 kept", 6,
         QStringLiteral(
             "初期値では『( )年( )組( )番 氏名( )』となってますが、好きな文字に書き換えできます。")},
        {"line 8 keeps its trailing ideographic space", 10,
         QStringLiteral(
             "この時、設定した回転角で画像を回転させて印刷します(回転角の初期値は270度です)。\u3000")},
        {"full-width comma of line 12 kept", 14,
         QStringLiteral("Pravelo起動ディレクトリにBACKUPフォルダが作成され，そこに画像保存します")},
        {"designed empty line 13", 15, QString()},
        {"designed empty line 15", 17, QString()},
        {"designed empty line 19", 21, QString()},
        {"line 21 keeps its leading ideographic space and is last", 23,
         QStringLiteral(
             "\u3000[ウインドウを閉じる」かまたは、右クリクポップアップメニューから[閉じる]してください。")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.proves);
        EXPECT_EQ(lines.at(row.line - 1), row.text);
    }
}

TEST_F(TForm2Test, MemoIsReadOnlyWrappedWithoutScrollBars) {
    EXPECT_TRUE(m_memo->isReadOnly());
    EXPECT_EQ(m_memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(m_memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(m_memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Without scroll bars, a part outside the window could never be seen.
    const QRect window(QPoint(0, 0), m_form->size());
    EXPECT_TRUE(window.contains(m_memo->geometry()));
    EXPECT_TRUE(window.contains(m_label->geometry()));

    // Read-only means the user cannot type into it, not only that the flag is set.
    m_form->showAbout();
    m_memo->setFocus();
    // Sent straight to the memo with its text, as a typed letter arrives.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(m_memo, &key);
    EXPECT_EQ(memoLines().size(), 23);
    EXPECT_EQ(memoLines().constFirst(),
              QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size())));
}

// With no scroll bars, text that wraps past the bottom would be cut off for good.
TEST_F(TForm2Test, EveryLineFitsTheMemoWithoutWrapping) {
    // Lines are broken only when the memo is laid out, so the window has to be shown before they
    // are counted.
    m_form->showAbout();
    int rows = 0;
    for (QTextBlock block = m_memo->document()->begin(); block.isValid(); block = block.next()) {
        SCOPED_TRACE(block.text().toStdString());
        ASSERT_NE(block.layout(), nullptr);
        // Also fails for a block that was not laid out at all, whose count is 0.
        EXPECT_EQ(block.layout()->lineCount(), 1) << "the line wraps";
        rows += block.layout()->lineCount();
    }
    EXPECT_EQ(rows, 23);

    // The cursor at the very end gives the place of the last line within the viewport, which shows
    // whether the text fits in height as well.
    QTextCursor end(m_memo->document());
    end.movePosition(QTextCursor::End);
    EXPECT_LE(m_memo->cursorRect(end).bottom(), m_memo->viewport()->height()) << "the last line is cut off";
}

TEST_F(TForm2Test, FrameIsFixedWithCloseButtonOnlyAndNotOnTop) {
    const QSize designed = m_form->size();
    // Tried in both directions, because a window with only a smallest or only a largest size would
    // pass one of them.
    m_form->resize(designed * 2);
    EXPECT_EQ(m_form->size(), designed) << "the user cannot resize it";
    m_form->resize(designed / 2);
    EXPECT_EQ(m_form->size(), designed);

    const Qt::WindowFlags flags = m_form->windowFlags();
    EXPECT_TRUE(m_form->isWindow());
    EXPECT_EQ(m_form->parentWidget(), nullptr);
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint))
        << "without it the platform adds its default buttons";
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(m_form->windowModality(), Qt::NonModal);
    EXPECT_FALSE(m_form->testAttribute(Qt::WA_QuitOnClose)) << "it must not keep the program alive";
    // The fixture's unique_ptr owns the window, so a window that deleted itself on closing would
    // be deleted twice.
    EXPECT_FALSE(m_form->testAttribute(Qt::WA_DeleteOnClose)) << "closing only hides it";

    EXPECT_EQ(m_form->palette().color(m_form->backgroundRole()),
              QApplication::palette().color(QPalette::Button));
    EXPECT_FALSE(m_form->isVisible()) << "created hidden";
}

// The second call must neither open another window nor add the version line and help text again.
TEST_F(TForm2Test, OpeningTwiceShowsOneWindowWithTheSameText) {
    m_form->showAbout();
    m_form->showAbout();
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(visibleAboutWindows(), 1);
    EXPECT_EQ(memoLines().size(), 23);
    EXPECT_EQ(memoLines().count(QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size()))), 1);
}

TEST_F(TForm2Test, ClosingHidesAndTheMenuShowsItAgainWhereTheUserLeftIt) {
    // Becomes null by itself if the form is deleted, so it can be asked after the close, when a
    // plain pointer might dangle.
    QPointer<TForm2> form = m_form.get();
    m_form->showAbout();
    const QRect available = m_form->screen()->availableGeometry();
    // The centre of an odd or even size is rounded to a whole pixel, so a difference of one is
    // accepted, in x or in y but not in both.
    EXPECT_LE((m_form->frameGeometry().center() - available.center()).manhattanLength(), 1)
        << "centred on its monitor at the first display";

    // Moved off the centre by uneven amounts, so that centring again could not end at the same
    // place.
    const QPoint moved = m_form->pos() + QPoint(37, 23);
    m_form->move(moved);
    EXPECT_TRUE(m_form->close());
    ASSERT_FALSE(form.isNull()) << "closing must not delete the window";
    EXPECT_FALSE(m_form->isVisible());

    m_form->showAbout();
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(m_form->pos(), moved) << "only the first display centres it";
    EXPECT_EQ(memoLines().size(), 23);
}

TEST_F(TForm2Test, EscapeClosesItAsItsCloseButtonDoes) {
    QPointer<TForm2> form = m_form.get();
    m_form->showAbout();
    // A widget has the keyboard focus only while its window is active, so the focus check below
    // would fail too early without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    auto *memo = m_form->findChild<QPlainTextEdit *>();
    ASSERT_NE(memo, nullptr);
    ASSERT_TRUE(memo->hasFocus()) << "the keys go to the memo";
    // The key goes to the memo, as it does for the user, so the memo must not swallow it before
    // the window can close.
    QTest::keyClick(memo, Qt::Key_Escape);
    ASSERT_FALSE(form.isNull()) << "closing must not delete the window";
    EXPECT_FALSE(m_form->isVisible());
}

TEST_F(TForm2Test, ImageShowsTheProgramIcon) {
    const QImage icon(QStringLiteral(":/pravelo.png"));
    // A missing resource gives a null image instead of an error, and reading its pixels below
    // would be invalid.
    ASSERT_FALSE(icon.isNull()) << "resource :/pravelo.png is not linked in";
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "corners are transparent";
    EXPECT_EQ(qAlpha(icon.pixel(24, 27)), 255) << "the lens is opaque";

    // The label has exactly the icon's 48x48 pixels, so the icon is shown unscaled and can be
    // compared pixel by pixel.
    EXPECT_EQ(m_image->geometry(), QRect(8, 16, 48, 48));
    // Pixmaps hold premultiplied pixels; compare in that form.
    EXPECT_TRUE(m_image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(m_form->windowIcon().isNull());
}

// Without a CJK font the help text renders as boxes; every character must have a real glyph.
TEST_F(TForm2Test, EveryCharacterOfTheTextHasAGlyph) {
    struct Row {
        const char *proves;
        QWidget *widget;
    };
    const Row rows[] = {{"memo font covers the help text", m_memo}, {"label font covers the name", m_label}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.proves);
        const QFontMetrics metrics(row.widget->font());
        // Each widget is checked with its own font and its own text, as the two may use different
        // fonts.
        const QString text = row.widget == m_memo ? m_memo->toPlainText() : m_label->text();
        // Whole code points are taken, since a character beyond U+FFFF is two units in a QString
        // and neither half has a glyph.
        for (const uint ucs4 : text.toUcs4()) {
            // Line breaks separate the lines and are not drawn, so they need no glyph.
            if (ucs4 != u'\n') {
                EXPECT_TRUE(metrics.inFontUcs4(ucs4))
                    << "no glyph for U+" << QString::number(ucs4, 16).toStdString();
            }
        }
    }
}

TEST_F(TForm2Test, JapaneseTextRendersAsGlyphsNotBoxes) {
    // Draws the text with the memo's font in the middle of a small white image. Size, font and
    // colours are the same each time, so two images differ only if the glyphs do.
    auto render = [this](const QString &text) {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(m_memo->font());
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    };
    // U+0378 is unassigned: whatever the fonts draw for it is the missing-glyph box.
    const QImage box = render(QString(QChar(0x0378)));
    for (const char16_t c : {u'画', u'印', u'♪', u'ウ'}) {
        SCOPED_TRACE(QString(QChar(c)).toStdString());
        const QImage glyph = render(QString(QChar(c)));
        EXPECT_NE(glyph, box);
        // Differing from the box is not enough, as a character that draws nothing would also
        // differ. An empty text gives the blank image to compare with.
        EXPECT_NE(glyph, render(QString())) << "nothing was drawn";
    }
}

} // namespace
} // namespace pravelo
