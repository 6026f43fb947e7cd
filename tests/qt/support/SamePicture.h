#pragma once

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace pravelo::testing {

// Equal pixels, or a message that says how the pictures differ (both are left in the temp folder to look at).
inline ::testing::AssertionResult samePicture(const QImage &actual, const QImage &expected, const char *tag) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << tag << ": size " << actual.width() << "x" << actual.height() << " instead of "
               << expected.width() << "x" << expected.height();
    const QImage a = actual.convertToFormat(QImage::Format_RGB888);
    const QImage e = expected.convertToFormat(QImage::Format_RGB888);
    int differing = 0;
    QRect where;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y)) {
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const QString base = QDir::temp().filePath(QStringLiteral("pravelo-%1").arg(QLatin1String(tag)));
    a.save(base + QStringLiteral("-actual.png"));
    e.save(base + QStringLiteral("-expected.png"));
    return ::testing::AssertionFailure()
           << tag << ": " << differing << " pixels differ within (" << where.x() << "," << where.y() << " "
           << where.width() << "x" << where.height() << "), see " << base.toStdString() << "-*.png";
}

} // namespace pravelo::testing
