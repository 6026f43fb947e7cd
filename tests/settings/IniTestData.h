/*
 * Gives the settings tests the path of a stored fixture and the text it should decode to. The two
 * halves meet in those tests: a fixture is copied and changed, then its bytes are compared with
 * this text, edited alike and encoded.
 */
#pragma once

#include "qt/support/FileBytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace pravelo::test {

inline QString iniFixturePath(const QString &name) {
    return QStringLiteral(PRAVELO_TEST_DATA_DIR "/ini/") + name;
}

using pravelo::testing::readBytes;
using pravelo::testing::writeBytes;

// The text every encoding fixture holds, with LF line ends.
inline QString fixtureText() {
    // The comments, the blank line and [other] are here as content that a settings write must
    // leave alone.
    return QStringLiteral("; Quorvast settings ①～ edited by hand\n"
                          "[氏名セクション]\n"
                          "氏名文字 = (1)年(2)組(3)番 氏名(山田 太郎)\n"
                          "\n"
                          "[rote]\n"
                          "# kept comment\n"
                          "kaiten=0x5A\n"
                          "[other]\n"
                          "key = value ; not ours\n"
                          "[modo]\n"
                          "outModo=3\n");
}

} // namespace pravelo::test
