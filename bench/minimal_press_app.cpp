// The yardstick for a press: a Qt button whose press blocks for the same settle time as the real program and
// then does the least its output needs. Its window is called "Minimal press"; the files go into BACKUP next
// to the executable.
//   minimal_press_app print       wait, one-byte file into BACKUP (temporary file, fsync, rename), print
//   dialog minimal_press_app clipboard   wait, information box

#include "capture/ScreenCapture.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

void writeOneByte(const QString &folder, int serial) {
    const QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.press.tmp"));
    const QByteArray final = QFile::encodeName(folder + QStringLiteral("/press-%1.jpg").arg(serial));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const char byte = 'x';
    if (fd < 0 || ::write(fd, &byte, 1) != 1 || ::fsync(fd) != 0 || ::close(fd) != 0 ||
        ::rename(temporary.constData(), final.constData()) != 0) {
        std::perror("minimal_press_app: backup");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const bool print = argc < 2 || qstrcmp(argv[1], "clipboard") != 0;
    const QString backup = QCoreApplication::applicationDirPath() + QStringLiteral("/BACKUP");
    QDir().mkpath(backup);
    int serial = 0;

    QPushButton button(QStringLiteral("画面印刷"));
    button.setWindowTitle(QStringLiteral("Minimal press"));
    button.resize(200, 40);
    QObject::connect(&button, &QPushButton::pressed, [&] {
        std::this_thread::sleep_for(pravelo::kSettleTime);
        if (print) {
            writeOneByte(backup, ++serial);
            QPrinter printer(QPrinter::HighResolution);
            QPrintDialog dialog(&printer, &button);
            dialog.exec();
        } else {
            QMessageBox::information(&button, QStringLiteral("Minimal press"),
                                     QStringLiteral("画像をクリップボードにコピーしました"), QMessageBox::Ok);
        }
    });
    button.show();
    return app.exec();
}
