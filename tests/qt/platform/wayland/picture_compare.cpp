// Compares the program's picture with a reference in one process (ImageMagick takes half a second a call):
//   picture_compare GOT WANT [--turn ANGLE] [--mask X,Y,W,H]
// GOT is turned back by ANGLE (the program turned it by ANGLE) and compared with WANT pixel for pixel.
// Prints one line of JSON: both sizes (GOT as it came), the pixels differing outside the mask and inside it
// (-1 when the sizes differ), and the mean difference of the colour channels (0-255).
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QTransform>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: picture_compare GOT WANT [--turn ANGLE] [--mask X,Y,W,H]\n");
        return 2;
    }
    QImage got(QString::fromLocal8Bit(argv[1]));
    QImage want(QString::fromLocal8Bit(argv[2]));
    if (got.isNull() || want.isNull()) {
        std::fprintf(stderr, "picture_compare: cannot read %s\n", got.isNull() ? argv[1] : argv[2]);
        return 2;
    }
    int angle = 0;
    QRect mask;
    for (int i = 3; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QLatin1String("--turn")) {
            angle = std::atoi(argv[i + 1]);
        } else if (option == QLatin1String("--mask")) {
            const QStringList parts = QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(','));
            if (parts.size() == 4)
                mask = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        }
    }
    const QSize gotSize = got.size();
    got = got.convertToFormat(QImage::Format_RGB32);
    want = want.convertToFormat(QImage::Format_RGB32);
    if (angle % 360 != 0)
        got = got.transformed(QTransform().rotate(360 - angle % 360));
    long long outside = 0, inside = 0;
    double mean = 0;
    if (got.size() != want.size()) {
        outside = inside = -1;
    } else {
        unsigned long long sum = 0;
        for (int y = 0; y < got.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(got.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(want.constScanLine(y));
            for (int x = 0; x < got.width(); ++x) {
                const QRgb p = a[x] & 0xffffff, q = b[x] & 0xffffff;
                if (p != q)
                    ++(mask.contains(x, y) ? inside : outside);
                sum += unsigned(std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                                std::abs(qBlue(p) - qBlue(q)));
            }
        }
        mean = double(sum) / (3.0 * got.width() * got.height());
    }
    std::printf(
        "{\"got\": \"%dx%d\", \"want\": \"%dx%d\", \"outside\": %lld, \"inside\": %lld, \"mean\": %.3f}\n",
        gotSize.width(), gotSize.height(), want.width(), want.height(), outside, inside, mean);
    return 0;
}
