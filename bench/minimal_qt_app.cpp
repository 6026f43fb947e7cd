// The yardstick for start-up: the least a Qt Widgets program does before its window is mapped.
#include <QApplication>
#include <QPushButton>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("OK"));
    button.setWindowTitle(QStringLiteral("Minimal Qt"));
    button.show();
    return app.exec();
}
