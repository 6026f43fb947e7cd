#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace pravelo {

// INI text kept line by line with each line's own ending, so that an edit touches only the edited line and
// every other byte comes back as it was. Lookups follow the platform's profile functions: names match without
// regard to ASCII case, spaces and tabs around names and values are trimmed, and only the first section of a
// name and the first key of a name in it count. A line without '=' is no key; quotes around values are kept.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument parse(const QString &text);

    std::optional<QString> value(QStringView section, QStringView key) const;

    // Replaces the value in place, or adds the key at the end of the section, or the section at the end of
    // the text. The value is mended first so that it stays on its one line.
    void setValue(QStringView section, QStringView key, const QString &value);

    QString toText() const;

    // Line breaks (CR, LF, CRLF, vertical tab, form feed, NEL, U+2028, U+2029) and other C0 controls become
    // a space each, so a value cannot start a section or a key; lone surrogates become U+FFFD.
    static QString mendedValue(const QString &value);

    struct Line {
        QString text;
        QString ending;
        // The index of the parsed line whose text this still is; -1 for a line added or edited since.
        qsizetype origin = -1;
    };
    const QList<Line> &lines() const { return m_lines; }

private:
    std::optional<qsizetype> findSection(QStringView section) const;
    std::optional<qsizetype> findKey(qsizetype sectionLine, QStringView key) const;
    QString newLineEnding() const;

    QList<Line> m_lines;
};

} // namespace pravelo
