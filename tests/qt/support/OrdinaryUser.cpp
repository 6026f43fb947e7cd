/*
 * Gives Qt callers the core's helpers by converting paths, work and results to standard types and
 * back.
 */
#include "qt/support/OrdinaryUser.h"

#include "support/OrdinaryUser.h"

#include <QFile>

namespace pravelo::testing {

bool giveToOrdinaryUser(const QString &path) {
    return giveToOrdinaryUser(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

std::optional<QByteArray> runAsOrdinaryUser(const std::function<QByteArray()> &work) {
    const std::optional<std::string> result = runAsOrdinaryUser([&] { return work().toStdString(); });
    if (!result)
        return std::nullopt;
    // Both conversions go by length, so zero bytes do not cut the result short.
    return QByteArray::fromStdString(*result);
}

} // namespace pravelo::testing
