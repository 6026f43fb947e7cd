#include "qt/platform/wayland/KWinScreenShot.h"
#include "qt/platform/QtImage.h"
#include "qt/support/PrivateBus.h"
#include "qt/support/SamePicture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace pravelo;
using namespace std::chrono_literals;

namespace {

// Where the copy goes when KWin does not serve it: counts its calls.
class FallbackCopy : public OutputCopy {
public:
    // The copier takes ownership of this object, so the count lives in the test, in a variable
    // declared before the copier and thus destroyed after it.
    explicit FallbackCopy(int &calls) : m_calls(calls) {}
    std::string name() const override { return "fallback"; }
    void copy(const std::vector<CompositorOutput> &, std::size_t, Image &into) override {
        ++m_calls;
        // A size no test asks of KWin, so a fallback picture cannot pass for the 40x30 one.
        into = Image(1, 1);
    }

private:
    int &m_calls;
};

// A private session bus with the KWin double on it, shared by the tests of this file.
class KWinDouble : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(s_bus.start(PRAVELO_KWIN_DOUBLE)); }
    static void TearDownTestSuite() { s_bus.stop(); }

    static QDBusMessage control(const QString &method) {
        // Same service and path as the screenshot service but an interface of its own, which keeps
        // steering calls apart from the copier's requests.
        return QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
                                              QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                              QStringLiteral("org.pravelo.KWinDouble"), method);
    }

    static void next(const QString &mode, QSize size = QSize(40, 30)) {
        QDBusMessage call = control(QStringLiteral("Next"));
        // The casts matter: D-Bus types its arguments, and uint is sent as another type than int.
        call << mode << uint(size.width()) << uint(size.height());
        const QDBusMessage reply = s_bus.control().call(call);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    // What the program sent to the double since the last next().
    static QJsonArray calls() {
        const QDBusReply<QString> reply = s_bus.control().call(control(QStringLiteral("Calls")));
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }

    static KWinScreenShot::Options options() {
        KWinScreenShot::Options options;
        options.busAddress = s_bus.address();
        options.timeout = 5s;
        return options;
    }

    // The panel of a laptop at scale 2: 40x30 pixels, 20x15 in the layout.
    static std::vector<CompositorOutput> layout() {
        // The second output starts at x = 64, where the first ends. The tests copy index 1, whose
        // physical size differs from its logical one, so a mix-up of the two shows.
        return {{"HDMI-A-1", {0, 0, 64, 48}, {64, 48}, 1, 0}, {"eDP-1", {64, 0, 20, 15}, {40, 30}, 2, 0}};
    }

    static inline test::PrivateBus s_bus;
};

// What the double writes: ARGB32, each pixel its own colour.
QImage expectedPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(((x + y) * 3) % 256, (y * 13) % 256, (x * 7) % 256));
    return picture;
}

TEST_F(KWinDouble, CopiesTheOutputAtItsPhysicalPixelsWithTheStripInIt) {
    next(QStringLiteral("answer"));
    int fallbacks = 0;
    KWinScreenShot kwin(std::make_unique<FallbackCopy>(fallbacks), options());
    Image picture;
    kwin.copy(layout(), 1, picture);
    EXPECT_EQ(fallbacks, 0);
    EXPECT_TRUE(
        pravelo::testing::samePicture(toQImage(picture), expectedPicture(QSize(40, 30)), "kwin-copy"));
    EXPECT_EQ(kwin.name(), "KWin ScreenShot2");

    // One entry per request, with the screen name, the options and the D-Bus type of each option.
    const QJsonArray sent = calls();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject call = sent[0].toObject();
    EXPECT_EQ(call["screen"].toString(), QStringLiteral("eDP-1"));
    const QJsonObject sentOptions = call["options"].toObject();
    EXPECT_EQ(sentOptions["native-resolution"], QJsonValue(true)) << "physical pixels, not logical ones";
    EXPECT_EQ(sentOptions["hide-caller-windows"], QJsonValue(false)) << "the strip belongs in a left press";
    EXPECT_EQ(sentOptions["include-cursor"], QJsonValue(false));
    // The types are checked as well as the values, since an option wrapped in another type could
    // still read as true or false.
    for (const QString &key : sentOptions.keys())
        EXPECT_EQ(call["option_types"].toObject()[key].toString(), QStringLiteral("Boolean"))
            << key.toStdString();
}

TEST_F(KWinDouble, ARefusalSendsThisAndEveryLaterCopyToTheFallback) {
    next(QStringLiteral("refuse"));
    int fallbacks = 0;
    KWinScreenShot kwin(std::make_unique<FallbackCopy>(fallbacks), options());
    Image picture;
    kwin.copy(layout(), 1, picture);
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(calls().size(), 1);

    // The double would answer now, and its list of calls starts afresh, so zero calls shows that
    // the copier did not even ask.
    next(QStringLiteral("answer"));
    kwin.copy(layout(), 1, picture);
    EXPECT_EQ(fallbacks, 2);
    EXPECT_EQ(calls().size(), 0) << "KWin asked again after it refused";
    // The name tells which way is in use and why.
    EXPECT_EQ(kwin.name(), "fallback (KWin refused ScreenShot2)");
}

TEST_F(KWinDouble, APictureThatIsNotWholeOrNotThePhysicalSizeGoesToTheFallbackThisTime) {
    struct Row {
        const char *name;
        QString mode;
        QSize size;
    };
    const Row rows[] = {
        {"picture ends early", QStringLiteral("short"), QSize(40, 30)},
        {"logical size instead of the physical one", QStringLiteral("answer"), QSize(20, 15)},
    };
    for (const Row &row : rows) {
        next(row.mode, row.size);
        int fallbacks = 0;
        // A new copier for each row, so that one row's failure cannot carry over into the next.
        KWinScreenShot kwin(std::make_unique<FallbackCopy>(fallbacks), options());
        Image picture;
        kwin.copy(layout(), 1, picture);
        EXPECT_EQ(fallbacks, 1) << row.name;

        next(QStringLiteral("answer"));
        // Unlike a refusal, a bad picture costs one copy only: the same copier asks KWin again,
        // and the fallback count stays at 1.
        kwin.copy(layout(), 1, picture);
        EXPECT_EQ(fallbacks, 1) << row.name << ": KWin not asked again";
        EXPECT_EQ(picture.size(), (Size{40, 30})) << row.name;
    }
}

TEST_F(KWinDouble, IsOfferedWhenKWinIsOnTheBus) {
    EXPECT_TRUE(KWinScreenShot::isOffered(options()));
    KWinScreenShot::Options elsewhere = options();
    // Same bus, but a service name that nobody there owns.
    elsewhere.service = QStringLiteral("org.pravelo.NoKWin");
    EXPECT_FALSE(KWinScreenShot::isOffered(elsewhere));
}

} // namespace
