/*
 * Checks the line printed with a picture and where both land on the page. pageCaption makes a
 * head, which may be shortened, and a tail with the time; printPicture passes them to a fake
 * printer that records captions and placements. The expected rectangles come from the layout
 * functions themselves, so these tests cover the wiring between the two.
 */
#include "output/PagePrinter.h"
#include "output/PrintLayout.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pravelo {

void PrintTo(const PageCaption &caption, std::ostream *os) {
    *os << "{\"" << caption.head << "\", \"" << caption.tail << "\"}";
}

namespace {

const std::string kTime = "2027/01/02 03:04";

TEST(PageCaption, NameThenTwoSpacesThenTheTimeWhichIsNeverCut) {
    struct Row {
        const char *what;
        std::string name;
        PageCaption expected;
    };
    const std::string longName(200, 'x');
    // Each control character becomes one space, so "\r\n" leaves two at the end.
    const Row rows[] = {
        {"a name line", "3年2組15番 山田花子", {"3年2組15番 山田花子", "  " + kTime}},
        {"no name: the time alone", "", {"", kTime}},
        {"one character", "A", {"A", "  " + kTime}},
        {"200 characters stay whole here; the printer cuts them to the page",
         longName,
         {longName, "  " + kTime}},
        {"characters outside CP932 stay as they are", "森鷗外 Zoë €", {"森鷗外 Zoë €", "  " + kTime}},
        {"blanks only are a name", "  ", {"  ", "  " + kTime}},
        {"a pasted tab and line break become spaces", "山田\t花子\r\n", {"山田 花子  ", "  " + kTime}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(pageCaption(row.name, kTime), row.expected);
    }
}

TEST(PrintPicture, TheLineIsLaidOutAtThePrintersResolutionOnlyWithACaption) {
    const Image picture = testing::filledImage({1080, 1920}, 1, 2, 3);
    testing::FakePrinter printer;
    printer.page = PrintableArea{{4800, 6720}, 600};
    printPicture(printer, picture, 270);
    const PageCaption caption{"山田", "  " + kTime};
    printPicture(printer, picture, 270, caption);
    // The same paper at half the resolution: 4800 / 600 and 2400 / 300 are both 8 inches.
    printer.page = PrintableArea{{2400, 3360}, 300};
    printPicture(printer, picture, 270, caption);

    ASSERT_EQ(printer.pages.size(), 3u);
    // Without a caption the picture gets the whole printable area.
    EXPECT_EQ(printer.captions[0], PageCaption{});
    EXPECT_EQ(printer.pages[0].picture, printTargetRect(270, {4800, 6720}, {1080, 1920}).toRect());
    EXPECT_TRUE(printer.pages[0].caption.isEmpty());
    EXPECT_EQ(printer.captions[1], caption);
    const PageLayout at600 = printPageLayout(270, {4800, 6720}, {1080, 1920}, captionSpace(600));
    EXPECT_EQ(printer.pages[1], (PagePlacement{at600.picture.toRect(), at600.caption.toRect()}));
    EXPECT_EQ(printer.pages[2].caption.height, captionSpace(300).height);
    // The caption's lower edge meets the bottom of the 3360-dot page.
    EXPECT_EQ(printer.pages[2].caption.y + printer.pages[2].caption.height, 3360);
}

} // namespace
} // namespace pravelo
