/*
 * Turns the three folders Qt reports into filesystem paths by way of UTF-8; the application object
 * and its name must be set up before.
 */
#include "qt/app/StandardPlaces.h"

#include "base/Text.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace pravelo {

PlaceCandidates standardPlaceCandidates() {
    const auto path = [](const QString &folder) { return pathFromUtf8(folder.toStdString()); };
    return {path(QCoreApplication::applicationDirPath()),
            path(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)),
            path(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))};
}

} // namespace pravelo
