#include "richview/RtfReader.h"

#include "richview/CodePageDecoder.h"
#include "richview/TextBlocks.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

// What a control word does; several words share one meaning, as page, sect and row all end a
// paragraph like par.
enum class Kw
{
    SkipDest,
    FontTable,
    ColorTable,
    Par,
    Pard,
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Font,
    FontSize,
    Color,
    Back,
    DefaultFont,
    Ansi,
    AnsiCodePage,
    Mac,
    Pc,
    Pca,
    Uc,
    U,
    Bin,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    Char,
    Cell,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue
};

// For Kw::Char, ch holds the character the word stands for.
struct Word
{
    Kw kind;
    char16_t ch = 0;
};

// Destinations whose text is never shown (besides every {\* ...} group), separated by blanks.
constexpr std::string_view kSkippedDestinations =
    "stylesheet info pict object objdata objclass objname result header headerl headerr headerf footer "
    "footerl footerr footerf footnote annotation atnauthor atnid atndate atnicn atnref atntime atrfend "
    "atrfstart bkmkend bkmkstart fldinst xe tc tcn rxe txe nonshppict shp shpinst shppict shprslt do "
    "background listtable listoverridetable revtbl rsidtbl generator pgdsctbl filetbl fontemb fontfile "
    "falt panose pn pntxta pntxtb datafield template userprops docvar ftnsep ftnsepc ftncn aftnsep "
    "aftnsepc aftncn xmlnstbl latentstyles themedata colorschememapping datastore mmathPr author "
    "operator title subject keywords comment doccomm company category manager hlinkbase creatim revtim "
    "printim buptim blipuid wgrffmtfilter formfield";

// Every kind of underline shows as a plain one.
constexpr std::string_view kUnderlines =
    "ul uld uldash uldashd uldashdd uldb ulhwave ulldash ulth ulthd ulthdash ulthdashd ulthdashdd "
    "ulthldash ululdbwave ulw ulwave";

// Calls f for each blank-separated word; with no blank left, find gives npos and the rest is the
// last word, so "a bc" gives a, then bc.
template <typename F> void ForEachWord(std::string_view words, F f)
{
    while (!words.empty()) {
        const std::size_t end = std::min(words.find(' '), words.size());
        f(words.substr(0, end));
        words.remove_prefix(std::min(end + 1, words.size()));
    }
}

// Built once, on the first call, from the lists above; emplace keeps the first entry of a name, so
// a name in two lists would keep the meaning of the earlier one.
const std::unordered_map<std::string_view, Word>& Words()
{
    static const std::unordered_map<std::string_view, Word> words = [] {
        std::unordered_map<std::string_view, Word> w;
        ForEachWord(kSkippedDestinations, [&](std::string_view dest) { w.emplace(dest, Word{Kw::SkipDest}); });
        ForEachWord(kUnderlines, [&](std::string_view ul) { w.emplace(ul, Word{Kw::Underline}); });
        const std::pair<const char*, char16_t> chars[] = {
            {"tab", u'\t'},        {"emdash", 0x2014}, {"endash", 0x2013}, {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005},   {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},  {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}, {"zwj", 0x200D},    {"zwnj", 0x200C},   {"zwbo", 0x200B},    {"ltrmark", 0x200E},
            {"rtlmark", 0x200F},   {"line", 0x2028}};
        for (const auto& [name, ch] : chars)
            w.emplace(name, Word{Kw::Char, ch});
        const std::pair<const char*, Kw> others[] = {{"fonttbl", Kw::FontTable},
                                                     {"colortbl", Kw::ColorTable},
                                                     {"par", Kw::Par},
                                                     {"page", Kw::Par},
                                                     {"sect", Kw::Par},
                                                     {"row", Kw::Par},
                                                     {"nestrow", Kw::Par},
                                                     {"pard", Kw::Pard},
                                                     {"plain", Kw::Plain},
                                                     {"b", Kw::Bold},
                                                     {"i", Kw::Italic},
                                                     {"ulnone", Kw::UnderlineNone},
                                                     {"strike", Kw::Strike},
                                                     {"striked", Kw::Strike},
                                                     {"v", Kw::Hidden},
                                                     {"f", Kw::Font},
                                                     {"fs", Kw::FontSize},
                                                     {"cf", Kw::Color},
                                                     {"cb", Kw::Back},
                                                     {"highlight", Kw::Back},
                                                     {"deff", Kw::DefaultFont},
                                                     {"ansi", Kw::Ansi},
                                                     {"ansicpg", Kw::AnsiCodePage},
                                                     {"mac", Kw::Mac},
                                                     {"pc", Kw::Pc},
                                                     {"pca", Kw::Pca},
                                                     {"uc", Kw::Uc},
                                                     {"u", Kw::U},
                                                     {"bin", Kw::Bin},
                                                     {"ql", Kw::AlignLeft},
                                                     {"qc", Kw::AlignCenter},
                                                     {"qr", Kw::AlignRight},
                                                     {"qj", Kw::AlignJustify},
                                                     {"li", Kw::LeftIndent},
                                                     {"ri", Kw::RightIndent},
                                                     {"fi", Kw::FirstIndent},
                                                     {"sb", Kw::SpaceBefore},
                                                     {"sa", Kw::SpaceAfter},
                                                     {"cell", Kw::Cell},
                                                     {"nestcell", Kw::Cell},
                                                     {"fcharset", Kw::FontCharset},
                                                     {"cpg", Kw::FontCodePage},
                                                     {"red", Kw::Red},
                                                     {"green", Kw::Green},
                                                     {"blue", Kw::Blue}};
        for (const auto& [name, kind] : others)
            w.emplace(name, Word{kind});
        return w;
    }();
    return words;
}

// Control word names are ASCII letters only.
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -1 for anything that is not a hexadecimal digit.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Twips to document pixels (96 per inch), bounded to a sane page.
double TwipsToPixels(long long twips)
{
    // 1440 twips per inch over 96 pixels gives 15 twips per pixel; the bound of 31680 twips is
    // 2112 pixels either way.
    return double(std::clamp(twips, -31680LL, 31680LL)) / 15.0;
}

} // namespace

// m_blockChars starts at the cursor block's text length, as length() counts the block's separator
// too; newParagraph makes the first text open a new block.
RtfReader::RtfReader(const QTextCursor& cursor, TRVStyle* styles, const TFontInfo& normal, bool newParagraph)
    : m_cursor(cursor), m_styles(styles), m_normal(normal), m_parPending(newParagraph),
      m_blockChars(cursor.block().length() - 1)
{
}

RtfReader::~RtfReader() = default;

bool RtfReader::Read(QByteArrayView rtf)
{
    m_data = rtf;
    m_pos = 0;
    while (m_pos < m_data.size() &&
           (m_data[m_pos] == ' ' || m_data[m_pos] == '\t' || m_data[m_pos] == '\r' || m_data[m_pos] == '\n'))
        ++m_pos;
    // Leading blanks are skipped; anything not opening with {\rtf is refused before it changes the
    // document.
    if (!m_data.sliced(m_pos).startsWith(QByteArrayView("{\\rtf")))
        return false;

    bool complete = false;
    int depth = 0;
    unsigned steps = 0;
    while (m_pos < m_data.size()) {
        // The abandon callback is asked every 65536 steps, so a long document can be stopped
        // without a call per byte; stopping leaves the result incomplete.
        if (++steps % 65536 == 0 && m_abandoned && m_abandoned())
            break;
        const char c = m_data[m_pos];
        if (c == '{') {
            ++m_pos;
            // Bytes gathered so far belong to the state before the brace, so they are decoded
            // before that state changes.
            FlushBytes();
            // Nesting past kMaxDepth ends reading, with the result incomplete.
            if (depth >= kMaxDepth)
                break;
            m_stack.push_back(m_cur);
            ++depth;
            m_skipChars = 0;
        } else if (c == '}') {
            ++m_pos;
            FlushBytes();
            // A font entry ending without a semicolon is kept at its group's end.
            if (m_cur.dest == Dest::FontTable)
                CommitFont();
            // Depth 0 again means the outer group closed; anything after it is ignored and the
            // document counts as complete.
            if (--depth == 0) {
                complete = true;
                break;
            }
            m_cur = m_stack.back();
            m_stack.pop_back();
            m_skipChars = 0;
            // The restored formatting may differ from the run's font, so it is checked again at
            // the next text.
            m_formatDirty = true;
        } else if (c == '\\') {
            ++m_pos;
            if (m_pos >= m_data.size())
                break;
            const char next = m_data[m_pos];
            if (IsLetter(next)) {
                const qsizetype start = m_pos;
                while (m_pos < m_data.size() && IsLetter(m_data[m_pos]))
                    ++m_pos;
                QByteArrayView word = m_data.sliced(start, m_pos - start);
                bool negative = false;
                // A minus sign counts only when a digit follows it.
                if (m_pos + 1 < m_data.size() && m_data[m_pos] == '-' && IsDigit(m_data[m_pos + 1])) {
                    negative = true;
                    ++m_pos;
                }
                bool hasParam = false;
                long long param = 0;
                while (m_pos < m_data.size() && IsDigit(m_data[m_pos])) {
                    hasParam = true;
                    // Capped at 10^10 so a long digit string cannot overflow: \fs99999999999999
                    // yields 10000000000, later clamped to the int range by ControlWord.
                    param = std::min(param * 10 + (m_data[m_pos] - '0'), 10'000'000'000LL);
                    ++m_pos;
                }
                if (negative)
                    param = -param;
                // One space after a control word is its delimiter, not text.
                if (m_pos < m_data.size() && m_data[m_pos] == ' ')
                    ++m_pos;
                ControlWord(word, hasParam, param);
            } else {
                // A control symbol is a backslash and one other character.
                ++m_pos;
                ControlSymbol(next);
            }
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks in RTF are formatting, not text.
            ++m_pos;
        } else if (m_cur.dest == Dest::Text && m_skipChars == 0 && !m_cur.chr.hidden) {
            // A run of plain text goes through in one piece.
            const qsizetype start = m_pos;
            // The run stops at a backslash, a brace or a control byte; bytes from 0x80 up go along
            // and are decoded later. When c itself is a control byte, such as a tab, the run is
            // empty and TextByte takes it.
            while (m_pos < m_data.size()) {
                const char t = m_data[m_pos];
                if (t == '\\' || t == '{' || t == '}' || static_cast<unsigned char>(t) < 0x20)
                    break;
                ++m_pos;
            }
            if (m_pos == start) {
                TextByte(static_cast<unsigned char>(c));
                ++m_pos;
            } else {
                TextSpan(m_data.sliced(start, m_pos - start));
            }
        } else {
            // Other destinations, hidden text and pending fallback characters go byte by byte, so
            // TextByte can count fallback characters down and feed the tables.
            TextByte(static_cast<unsigned char>(c));
            ++m_pos;
        }
    }

    FlushBytes();
    FlushRun();
    return complete;
}

void RtfReader::ControlWord(QByteArrayView word, bool hasParam, long long param)
{
    // Pending bytes are decoded first, since a word may change the font and with it the code page.
    FlushBytes();
    const auto& words = Words();
    auto found = words.find(std::string_view(word.data(), std::size_t(word.size())));

    // \bin is handled before anything else, even inside skipped groups, since its raw bytes may
    // hold braces or backslashes that must not be read as RTF; the count is bounded by the data's
    // size and is 0 without a parameter.
    if (found != words.end() && found->second.kind == Kw::Bin) {
        // Raw bytes follow; they count as one fallback character.
        const long long count = std::clamp(hasParam ? param : 0LL, 0LL, static_cast<long long>(m_data.size()));
        m_pos = std::min(m_data.size(), m_pos + static_cast<qsizetype>(count));
        if (m_skipChars > 0)
            --m_skipChars;
        return;
    }
    if (m_skipChars > 0) {
        --m_skipChars;
        return;
    }
    // Unknown words do nothing, and inside a skipped destination no word does.
    if (found == words.end() || m_cur.dest == Dest::Skip)
        return;

    const Word& w = found->second;
    // Parameters are clamped to plus or minus 2,000,000,000 to fit an int; a word without
    // parameter or with a nonzero one turns on, so \b0 turns bold off.
    const int value = static_cast<int>(std::clamp(param, -2'000'000'000LL, 2'000'000'000LL));
    const bool on = !hasParam || param != 0;
    CharState& chr = m_cur.chr;
    TParaInfo& para = m_cur.para;

    // In the font table, \f commits the entry before and starts a new one; other formatting words
    // are ignored.
    if (m_cur.dest == Dest::FontTable) {
        switch (w.kind) {
        case Kw::Font:
            CommitFont();
            m_fontNumber = value;
            m_fontCodePage = 0;
            break;
        case Kw::FontCharset:
            m_fontCodePage = CodePageDecoder::CodePageOfCharset(value);
            break;
        case Kw::FontCodePage:
            m_fontCodePage = value;
            break;
        case Kw::SkipDest:
            m_cur.dest = Dest::Skip;
            break;
        case Kw::U: // font names keep their 8-bit form; the fallback bytes stand in
            break;
        default:
            break;
        }
        return;
    }
    if (m_cur.dest == Dest::ColorTable) {
        // Components outside 0..255 are clamped; words other than red, green and blue are ignored.
        const int component = std::clamp(value, 0, 255);
        switch (w.kind) {
        case Kw::Red:
            m_red = component;
            m_colorSet = true;
            break;
        case Kw::Green:
            m_green = component;
            m_colorSet = true;
            break;
        case Kw::Blue:
            m_blue = component;
            m_colorSet = true;
            break;
        default:
            break;
        }
        return;
    }

    switch (w.kind) {
    case Kw::SkipDest:
        m_cur.dest = Dest::Skip;
        break;
    case Kw::FontTable:
        m_cur.dest = Dest::FontTable;
        m_fontNumber = -1;
        m_fontName.clear();
        break;
    case Kw::ColorTable:
        m_cur.dest = Dest::ColorTable;
        m_colors.clear();
        m_red = m_green = m_blue = 0;
        m_colorSet = false;
        break;
    case Kw::Par:
        Paragraph();
        break;
    case Kw::Pard:
        // Only the current group's paragraph formatting returns to its defaults.
        para = TParaInfo();
        break;
    case Kw::Plain:
        chr = CharState();
        m_formatDirty = true;
        break;
    case Kw::Bold:
        chr.bold = on;
        m_formatDirty = true;
        break;
    case Kw::Italic:
        chr.italic = on;
        m_formatDirty = true;
        break;
    case Kw::Underline:
        chr.underline = on;
        m_formatDirty = true;
        break;
    case Kw::UnderlineNone:
        chr.underline = false;
        m_formatDirty = true;
        break;
    case Kw::Strike:
        chr.strike = on;
        m_formatDirty = true;
        break;
    case Kw::Hidden:
        // Hidden text is never inserted, so it does not change the run's font.
        chr.hidden = on;
        break;
    case Kw::Font:
        chr.font = value;
        m_formatDirty = true;
        break;
    case Kw::FontSize:
        // The parameter is in half-points: \fs24 gives 12 points; above 3276 it gives 1638, and
        // zero or below gives 12.
        chr.size = value > 0 ? std::min(value, 3276) / 2.0 : 12;
        m_formatDirty = true;
        break;
    case Kw::Color:
        chr.color = value;
        m_formatDirty = true;
        break;
    case Kw::Back:
        chr.back = value;
        m_formatDirty = true;
        break;
    case Kw::DefaultFont:
        // \deff sets the font used while no \f has been given.
        m_defaultFont = value;
        m_formatDirty = true;
        break;
    case Kw::Ansi:
        m_ansiCodePage = 1252;
        break;
    case Kw::AnsiCodePage:
        // \ansicpg0 or a negative number keeps the code page in use.
        if (value > 0)
            m_ansiCodePage = value;
        break;
    case Kw::Mac:
        m_ansiCodePage = 10000;
        break;
    case Kw::Pc:
        m_ansiCodePage = 437;
        break;
    case Kw::Pca:
        m_ansiCodePage = 850;
        break;
    case Kw::Uc:
        // Stored per group, so a closing brace restores the enclosing count.
        m_cur.uc = std::clamp(value, 0, 16);
        break;
    case Kw::U: {
        // A control character here would split paragraphs or draw as a box; it shows nothing.
        const char16_t ch = value < -32768 || value > 65535 ? char16_t(QChar::ReplacementCharacter)
                                                            : char16_t(value < 0 ? value + 65536 : value);
        if (!chr.hidden && (ch >= 0x20 || ch == u'\t'))
            AppendText(QString(QChar(ch)));
        // The fallback is skipped even when the character itself was dropped as hidden or a
        // control character.
        m_skipChars = m_cur.uc;
        break;
    }
    case Kw::AlignLeft:
        para.Alignment = Qt::AlignLeft;
        break;
    case Kw::AlignCenter:
        para.Alignment = Qt::AlignHCenter;
        break;
    case Kw::AlignRight:
        para.Alignment = Qt::AlignRight;
        break;
    case Kw::AlignJustify:
        para.Alignment = Qt::AlignJustify;
        break;
    case Kw::LeftIndent:
        // Indents are in twips: \li720 gives 48 pixels.
        para.LeftIndent = TwipsToPixels(param);
        break;
    case Kw::RightIndent:
        para.RightIndent = TwipsToPixels(param);
        break;
    case Kw::FirstIndent:
        para.FirstIndent = TwipsToPixels(param);
        break;
    case Kw::SpaceBefore:
        // Spacing before or after a paragraph is never negative.
        para.SpaceBefore = std::max(0.0, TwipsToPixels(param));
        break;
    case Kw::SpaceAfter:
        para.SpaceAfter = std::max(0.0, TwipsToPixels(param));
        break;
    case Kw::Char:
        if (!chr.hidden)
            AppendText(QString(QChar(w.ch)));
        break;
    case Kw::Cell:
        // Table cells become tabs, while rows end paragraphs.
        if (!chr.hidden)
            AppendText(QStringLiteral("\t"));
        break;
    default:
        break;
    }
}

void RtfReader::ControlSymbol(char symbol)
{
    switch (symbol) {
    case '\'': {
        // \'hh takes one or two hexadecimal digits: \'e9 gives byte 0xE9, while a single digit
        // followed by something else gives that digit's value; without a first digit the symbol is
        // dropped.
        int high = m_pos < m_data.size() ? HexValue(m_data[m_pos]) : -1;
        int low = m_pos + 1 < m_data.size() ? HexValue(m_data[m_pos + 1]) : -1;
        if (high < 0) {
            return;
        }
        ++m_pos;
        int value = high;
        if (low >= 0) {
            ++m_pos;
            value = high * 16 + low;
        }
        // The byte joins m_bytes through TextByte, so it counts as one fallback character and two
        // \'hh of a double-byte code page decode together.
        TextByte(static_cast<unsigned char>(value));
        return;
    }
    case '\\':
    case '{':
    case '}':
        // Escaped braces and backslashes are plain text bytes.
        TextByte(static_cast<unsigned char>(symbol));
        return;
    default:
        break;
    }

    // Every other symbol flushes and counts as one fallback character, as a control word does.
    FlushBytes();
    if (m_skipChars > 0) {
        --m_skipChars;
        return;
    }
    // Only the current group is marked; groups inside it inherit the mark when copied.
    if (symbol == '*') {
        // An optional destination: whatever it is, this reader does not show it.
        m_cur.dest = Dest::Skip;
        return;
    }
    if (m_cur.dest != Dest::Text || m_cur.chr.hidden)
        return;
    switch (symbol) {
    case '~':
        AppendText(QString(QChar(0x00A0)));
        break;
    case '-':
        AppendText(QString(QChar(0x00AD)));
        break;
    case '_':
        AppendText(QString(QChar(0x2011)));
        break;
    case '\t':
        AppendText(QStringLiteral("\t"));
        break;
    // A backslash before a raw line break ends a paragraph.
    case '\r':
    case '\n':
        Paragraph();
        break;
    default:
        break;
    }
}

void RtfReader::TextByte(unsigned char byte)
{
    // Each fallback byte uses up one of the pending fallback characters.
    if (m_skipChars > 0) {
        --m_skipChars;
        return;
    }
    switch (m_cur.dest) {
    case Dest::Text:
        if (m_cur.chr.hidden)
            return;
        // A tab is inserted as text directly, after the bytes before it.
        if (byte == '\t') {
            FlushBytes();
            AppendText(QStringLiteral("\t"));
        } else if (byte >= 0x20 || byte == '\\' || byte == '{' || byte == '}') {
            // Other control bytes are dropped.
            m_bytes.append(char(byte));
        }
        break;
    case Dest::FontTable:
        // A semicolon ends the font entry; name bytes stay raw until CommitFont decodes them with
        // the font's own code page.
        if (byte == ';')
            CommitFont();
        else if (byte >= 0x20)
            m_fontName.append(char(byte));
        break;
    case Dest::ColorTable:
        if (byte == ';')
            CommitColor();
        break;
    case Dest::Skip:
        break;
    }
}

// No fallback or destination check: Read calls this only for text in the text destination, not
// hidden, with no fallback pending.
void RtfReader::TextSpan(QByteArrayView bytes)
{
    m_bytes.append(bytes);
}

void RtfReader::FlushBytes()
{
    if (m_bytes.isEmpty())
        return;
    // The current font's code page picks the decoder, cached per code page.
    QString text = Decoder(CodePage()).Decode(m_bytes);
    m_bytes.clear();
    AppendText(text);
}

void RtfReader::AppendText(const QString& text)
{
    if (!m_bytes.isEmpty()) { // bytes before this text keep their place
        QString decoded = Decoder(CodePage()).Decode(m_bytes);
        m_bytes.clear();
        AppendText(decoded);
    }
    if (text.isEmpty())
        return;
    // Resolving waits until text arrives, so formatting words with no text between them cost no
    // run, and the run limit counts the unflushed run too.
    if (m_formatDirty) {
        // A block that has all the looks it may have goes on in the last one until the next block.
        TFontInfo font = ResolveFont(m_cur.chr);
        const int runs = m_runsInBlock + (m_run.isEmpty() ? 0 : 1);
        if (font.SameAs(m_runFont) || runs < TextBlocks::kMaxRunsPerBlock) {
            if (!m_run.isEmpty() && !font.SameAs(m_runFont))
                FlushRun();
            m_runFont = font;
            m_formatDirty = false;
        }
    }
    // A new block opens only when text follows the paragraph end; unless packing, the run before
    // goes in first, in the block it belongs to.
    if (m_parPending) {
        if (!Packing())
            FlushRun();
        NewBlock();
    }
    m_run.append(text);
}

// Ends a paragraph; its successor's block opens only with the next text, so a final paragraph end
// leaves no empty block behind.
void RtfReader::Paragraph()
{
    FlushBytes();
    if (m_parPending) // the paragraph before is empty
        NewBlock();
    // Outside packing, the finished paragraph's run and format go into its block before the next
    // block opens.
    if (!Packing()) {
        FlushRun();
        ApplyParagraph();
    }
    m_parPending = true;
}

bool RtfReader::Packing() const
{
    // After kFreeBlocks blocks, paragraphs join the current block, separated by line separators,
    // as long as it and the unflushed run stay under half of kMaxBlockChars.
    return m_blocks >= TextBlocks::kFreeBlocks && m_blockChars + m_run.size() < TextBlocks::kMaxBlockChars / 2;
}

void RtfReader::NewBlock()
{
    m_parPending = false;
    if (Packing()) {
        m_packed = true;
        m_run.append(QChar(QChar::LineSeparator)); // goes in with the run's text
        return;
    }
    FlushRun();
    // The counters start again for the new block, whose format ApplyParagraph sets at the next
    // flush.
    m_cursor.insertBlock();
    ++m_blocks;
    m_blockChars = 0;
    m_runsInBlock = 0;
    m_blockFormatSet = false;
}

void RtfReader::ApplyParagraph()
{
    // An equal format already set on this block is not set again.
    if (m_blockFormatSet && m_blockPara.SameAs(m_cur.para))
        return;
    m_cursor.setBlockFormat(m_cur.para.ToBlockFormat());
    // m_styles may be null; styles are then not recorded.
    if (m_styles)
        m_styles->FindOrAddParaStyle(m_cur.para);
    m_blockPara = m_cur.para;
    m_blockFormatSet = true;
}

void RtfReader::FlushRun()
{
    if (m_run.isEmpty())
        return;
    // Character formats are cached by the font's key, and each key's style is registered once.
    const QByteArray key = TRVStyle::Key(m_runFont);
    auto format = m_formats.find(key);
    if (format == m_formats.end()) {
        format = m_formats.insert(key, m_runFont.ToCharFormat());
        if (m_styles)
            m_styles->FindOrAddTextStyle(m_runFont);
    }
    ApplyParagraph();
    CodePageDecoder::ReplaceUnpairedSurrogates(m_run); // a \uN pair may be cut in half
    QStringView rest(m_run);
    while (!rest.isEmpty()) {
        // A full block is closed and the run continues in a new one.
        if (m_blockChars >= TextBlocks::kMaxBlockChars) {
            m_cursor.insertBlock(); // the paragraph goes on, in its layout
            ++m_blocks;
            m_blockChars = 0;
            m_runsInBlock = 0;
        }
        qsizetype take = std::min<qsizetype>(rest.size(), TextBlocks::kMaxBlockChars - m_blockChars);
        if (take < rest.size() && rest[take - 1].isHighSurrogate() && rest[take].isLowSurrogate())
            --take; // a pair stays in one block
        // With one place left and a run starting with a surrogate pair, take becomes 1, then 0;
        // setting m_blockChars to the limit makes the next round open a new block.
        if (take == 0) {
            m_blockChars = TextBlocks::kMaxBlockChars; // the pair starts the next block
            continue;
        }
        m_cursor.insertText(rest.first(take).toString(), format.value());
        m_blockChars += int(take);
        rest = rest.sliced(take);
    }
    // Counted once per flush, for the limit AppendText checks.
    ++m_runsInBlock;
    m_run.clear();
}

// Without a \f since the last commit, m_fontNumber is -1 and nothing is stored, so a second
// semicolon adds no entry. The name decodes with the font's code page, else the document's, while
// the entry keeps only the font's own code page for CodePage.
void RtfReader::CommitFont()
{
    if (m_fontNumber >= 0) {
        FontEntry entry;
        const int codePage = m_fontCodePage > 0 ? m_fontCodePage : m_ansiCodePage;
        entry.name = Decoder(codePage).Decode(m_fontName).trimmed();
        entry.codePage = m_fontCodePage;
        m_fonts[m_fontNumber] = entry;
        m_formatDirty = true;
    }
    m_fontNumber = -1;
    m_fontCodePage = 0;
    m_fontName.clear();
}

void RtfReader::CommitColor()
{
    // An entry without components stays an invalid colour, so an empty first entry fills index 0,
    // which TableColor never returns.
    m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colorSet = false;
}

QColor RtfReader::TableColor(int index) const
{
    // Index 0, negative indexes and those past the table give an invalid colour: ResolveFont then
    // keeps the normal text colour.
    if (index <= 0 || std::size_t(index) >= m_colors.size())
        return {};
    return m_colors[std::size_t(index)];
}

TFontInfo RtfReader::ResolveFont(const CharState& chr) const
{
    // Runs start from the normal font with its style name cleared.
    TFontInfo font = m_normal;
    font.StyleName.clear();
    // Without \f the default font counts; a number the table lacks falls back to the default
    // font's entry, else the normal font name stays.
    auto entry = m_fonts.find(chr.font >= 0 ? chr.font : m_defaultFont);
    if (entry == m_fonts.end())
        entry = m_fonts.find(m_defaultFont);
    if (entry != m_fonts.end() && !entry->second.name.isEmpty())
        font.FontName = entry->second.name;
    font.Size = chr.size;
    const QColor color = TableColor(chr.color);
    if (color.isValid())
        font.Color = color;
    font.BackColor = TableColor(chr.back);
    font.Bold = chr.bold;
    font.Italic = chr.italic;
    font.Underline = chr.underline;
    font.StrikeOut = chr.strike;
    return font;
}

int RtfReader::CodePage() const
{
    // A font's own code page wins over the document's; chr.font below 0 means the default font.
    auto entry = m_fonts.find(m_cur.chr.font >= 0 ? m_cur.chr.font : m_defaultFont);
    if (entry != m_fonts.end() && entry->second.codePage > 0)
        return entry->second.codePage;
    return m_ansiCodePage;
}

const CodePageDecoder& RtfReader::Decoder(int codePage)
{
    // operator[] adds an empty slot on first use, so each code page's decoder is opened once per
    // reader and later calls reuse it.
    auto& decoder = m_decoders[codePage];
    if (!decoder)
        decoder = std::make_unique<CodePageDecoder>(codePage);
    return *decoder;
}
