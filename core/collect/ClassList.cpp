/*
 * Turns the bytes of a class list into entries sorted by seat, and keeps a line number and a
 * reason for the rows it refuses. parseClassList decodes the bytes to UTF-8, picks the separator,
 * splits the text into records, cleans the fields and then judges each row, so that one bad row
 * does not cost the others. readClassListFile puts a size limit and the file read in front of
 * that, and its problem text means there is no list at all.
 */
#include "collect/ClassList.h"

#include "base/Cp932.h"
#include "base/FileAccess.h"
#include "base/Text.h"
#include "settings/CollectSettings.h"

#include <algorithm>
#include <system_error>

namespace pravelo {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string decoded(std::string_view bytes, ClassListEncoding &encoding) {
    // The BOMs are tested first. A UTF-8 BOM is itself valid UTF-8, so the later test would accept
    // it and leave it stuck to the first field, where it would spoil a seat or a header name.
    if (bytes.starts_with(kUtf8Bom)) {
        encoding = ClassListEncoding::Utf8Bom;
        return utf8FromUtf16(utf16FromUtf8(bytes.substr(kUtf8Bom.size())));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        encoding = ClassListEncoding::Utf16LeBom;
        std::u16string wide;
        // Low byte first: 42 30 becomes U+3042, あ. The casts keep bytes from 0x80 up from being
        // sign-extended, and an odd byte at the end is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
        return utf8FromUtf16(wide);
    }
    if (isValidUtf8(bytes)) {
        encoding = ClassListEncoding::Utf8;
        return std::string(bytes);
    }
    encoding = ClassListEncoding::Cp932;
    return utf8FromUtf16(utf16FromCp932(bytes));
}

struct Record {
    std::vector<std::string> fields;
    int line = 0;
    // When set, `fields` holds at most the fields before the quote, so the row must not be used.
    bool unclosedQuote = false;
};

// Reads records as spreadsheets write them: a quoted field may hold separators, line breaks and doubled
// quotes. An unclosed quote ends its record at the end of its first line, so that it costs one row only.
class RecordReader {
public:
    RecordReader(std::string_view text, char separator) : m_text(text), m_separator(separator) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    // Call it while atEnd() is false; at the end it would still return a record with one empty
    // field. A line break at the end of the text adds no extra record.
    Record next() {
        Record record;
        record.line = m_line;
        const std::size_t start = m_pos;
        const int startLine = m_line;
        std::string field;
        bool quoted = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (quoted) {
                if (c == '"') {
                    // A doubled quote stands for one: "a ""b""" in the file reads as a "b".
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '"') {
                        field += '"';
                        m_pos += 2;
                        continue;
                    }
                    // Closing the quote does not end the field. Text up to the separator is still
                    // added, so "ab"c reads as abc.
                    quoted = false;
                    ++m_pos;
                    continue;
                }
                // Line breaks inside quotes count too, so that later rows report their true line.
                // CR LF counts once, at its LF.
                if (c == '\n' || (c == '\r' && !(m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n')))
                    ++m_line;
                field += c;
                ++m_pos;
                continue;
            }
            // A quote opens a quoted field only at its start, where spaces before it are dropped.
            // In 5"3 it is an ordinary character.
            if (c == '"' && isBlank(field)) {
                field.clear();
                quoted = true;
                ++m_pos;
                continue;
            }
            if (c == m_separator) {
                record.fields.push_back(std::move(field));
                field.clear();
                ++m_pos;
                continue;
            }
            if (c == '\r' || c == '\n') {
                m_pos += (c == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n') ? 2 : 1;
                ++m_line;
                record.fields.push_back(std::move(field));
                return record;
            }
            field += c;
            ++m_pos;
        }
        if (quoted) {
            record.unclosedQuote = true;
            m_pos = start;
            m_line = startLine;
            skipLine();
            return record;
        }
        record.fields.push_back(std::move(field));
        return record;
    }

private:
    static bool isBlank(std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
    }
    void skipLine() {
        while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
            ++m_pos;
        if (m_pos < m_text.size())
            m_pos +=
                (m_text[m_pos] == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n') ? 2 : 1;
        ++m_line;
    }

    std::string_view m_text;
    char m_separator;
    std::size_t m_pos = 0;
    int m_line = 1;
};

// Tabs when the first line with anything on it has tabs and no more commas than tabs.
char separatorOf(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        const auto tabs = std::count(line.begin(), line.end(), '\t');
        const auto commas = std::count(line.begin(), line.end(), ',');
        // Lines with neither character, such as a title, decide nothing and are passed over. On a
        // tie tabs win: a tab between seat and name plus one comma within the name still means
        // tabs.
        if (tabs + commas > 0)
            return tabs > 0 && tabs >= commas ? '\t' : ',';
        pos = end + 1;
    }
    return ',';
}

// Blanks of either width and controls at both ends go; controls inside become spaces.
std::string cleaned(std::string_view field) {
    std::u16string text = utf16FromUtf8(field);
    // Done before the trimming, so that a tab or line break at either end becomes a space and is
    // trimmed as well.
    for (char16_t &c : text)
        if (c < 0x20 || c == 0x7F)
            c = u' ';
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\u3000'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return utf8FromUtf16(std::u16string_view(text).substr(begin, end - begin));
}

// A seat in either width of digits, perhaps followed by "番"; none for anything else.
std::optional<int> seatOf(const std::string &field) {
    std::u16string text = utf16FromUtf8(field);
    if (text.ends_with(u"番"))
        text.pop_back();
    // Nine digits at most, since 999999999 fits an int and ten digits may not. "番" alone is empty
    // by now and gives no seat.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    // Both widths may be mixed: "１2番" gives 1, then 1 * 10 + 2 = 12. A sign or a decimal point is
    // no digit, so "-3" gives none.
    for (const char16_t c : text) {
        if (c >= u'0' && c <= u'9')
            value = value * 10 + (c - u'0');
        else if (c >= u'０' && c <= u'９')
            value = value * 10 + (c - u'０');
        else
            return std::nullopt;
    }
    return value;
}

bool isOneOf(const std::string &field, std::initializer_list<std::string_view> names) {
    // Folds ASCII letters only, so the names passed in must be in lower case: "No." matches "no.".
    std::string lower = field;
    for (char &c : lower)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return std::find(names.begin(), names.end(), lower) != names.end();
}

} // namespace

ClassList ClassList::seats(int count) {
    ClassList list;
    // A count of zero or less gives an empty list, and one above kMaxSeat is cut to it.
    for (int seat = 1; seat <= std::min(count, kMaxSeat); ++seat)
        list.entries.push_back({seat, {}});
    return list;
}

const ClassListEntry *ClassList::find(int seat) const {
    // A binary search, so `entries` must be sorted by seat; a list filled by hand has to keep that
    // order. The pointer leads into `entries` and is no longer good once they change.
    const auto it = std::lower_bound(entries.begin(), entries.end(), seat,
                                     [](const ClassListEntry &entry, int s) { return entry.seat < s; });
    return it != entries.end() && it->seat == seat ? &*it : nullptr;
}

ClassList parseClassList(std::string_view bytes) {
    ClassList list;
    const std::string text = decoded(bytes, list.encoding);
    // The reader keeps a view of `text`, which therefore has to live as long as the loop does.
    RecordReader reader(text, separatorOf(text));
    std::size_t seatColumn = 0;
    std::size_t nameColumn = 1;
    bool firstRow = true;
    while (!reader.atEnd()) {
        Record record = reader.next();
        if (record.unclosedQuote) {
            list.skipped.push_back({record.line, "引用符 (\") が閉じていません"});
            // The first row is used up even when broken, so a later row without a seat is reported
            // and not taken for the header.
            firstRow = false;
            continue;
        }
        std::vector<std::string> fields;
        for (const std::string &field : record.fields)
            fields.push_back(cleaned(field));
        // `firstRow` is left as it is, so a header may come after blank rows.
        if (std::all_of(fields.begin(), fields.end(), [](const std::string &f) { return f.empty(); })) {
            ++list.blankRows;
            continue;
        }
        const std::string seatField = seatColumn < fields.size() ? fields[seatColumn] : std::string();
        const std::optional<int> seat = seatOf(seatField);
        // A first row with a seat is data. Without one it is a header even if no name is known,
        // and the columns then stay 0 and 1. "氏名,番号" sets the name column to 0 and the seat column
        // to 1.
        if (firstRow && !seat) {
            firstRow = false;
            // A header: its names say which columns hold what.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (isOneOf(fields[i], {"番", "番号", "出席番号", "no", "no."}))
                    seatColumn = i;
                else if (isOneOf(fields[i], {"氏名", "名前", "生徒名", "なまえ", "name"}))
                    nameColumn = i;
            }
            continue;
        }
        firstRow = false;
        if (!seat) {
            list.skipped.push_back({record.line, seatField.empty()
                                                     ? "番号がありません"
                                                     : "番号 \"" + seatField + "\" が数ではありません"});
            continue;
        }
        if (*seat < 1 || *seat > kMaxSeat) {
            list.skipped.push_back({record.line, "番号 " + std::to_string(*seat) + " は 1 から " +
                                                     std::to_string(kMaxSeat) + " までではありません"});
            continue;
        }
        // The earlier row wins. The entries are still in file order here, so ClassList::find
        // cannot be used yet.
        if (std::any_of(list.entries.begin(), list.entries.end(),
                        [&](const ClassListEntry &entry) { return entry.seat == *seat; })) {
            list.skipped.push_back({record.line, "番号 " + std::to_string(*seat) + " は前の行にもあります"});
            continue;
        }
        list.entries.push_back({*seat, nameColumn < fields.size() ? fields[nameColumn] : std::string()});
    }
    // ClassList::find relies on this order.
    std::sort(list.entries.begin(), list.entries.end(),
              [](const ClassListEntry &a, const ClassListEntry &b) { return a.seat < b.seat; });
    return list;
}

ClassListFile readClassListFile(const std::filesystem::path &file) {
    std::error_code error;
    // The size is asked before reading, so that a huge file is not loaded. If the query fails, the
    // read below goes ahead and supplies the reason.
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > kMaxClassListBytes)
        return {std::nullopt, "名簿 " + nativeUtf8(file) + " は大きすぎます (" +
                                  std::to_string(kMaxClassListBytes / 1024) + " KB まで)。"};
    std::string reason;
    const std::optional<std::string> bytes = readWholeFile(file, reason);
    if (!bytes)
        return {std::nullopt, "名簿 " + nativeUtf8(file) + " を読み込めません。" + reason};
    return {parseClassList(*bytes), {}};
}

} // namespace pravelo
