#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace pravelo {

struct SaveTarget {
    QString path;
    int filterIndex = 0; // 0: jpg, 1: png
};

// The modal dialogs the outputs and the error handler open; tests answer them. The print dialog belongs to
// the Printer.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::optional<SaveTarget> chooseSaveFile(QWidget *parent) = 0;
    virtual void information(QWidget *parent, const QString &text) = 0;
    virtual void error(QWidget *parent, const QString &text) = 0;
};

} // namespace pravelo
