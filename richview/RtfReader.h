#pragma once

#include "richview/TRVStyle.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CodePageDecoder;

// Reads an RTF document into a QTextDocument: paragraphs with alignment and indents, bold, italic,
// underline, strike-out, fonts, sizes, text and background colours, \uN characters with their \ucN
// fallbacks skipped, and \'hh characters in the code page of the document (\ansicpgN) or of the font
// (\fcharsetN, \cpgN). Font, colour and style tables are read or skipped; pictures, objects, fields'
// instructions, headers, footers, notes and every unknown \* destination are skipped.
//
// One tokenizer pass with an explicit group stack: nothing recurses and every step consumes input, so a
// damaged or hostile file ends in bounded time and memory (groups nest at most kMaxDepth deep, \binN never
// reaches past the end of the data). Blocks keep to the bounds of TextBlocks: a paragraph longer than a block
// goes on in the next one, a block's looks past the last one allowed take that one's, and past the free blocks
// paragraphs share blocks as lines (their layouts are then lost).
class RtfReader
{
public:
    static constexpr int kMaxDepth = 1000;

    // Text goes in at `cursor`. `normal` is the look of text that names no font, colour or size of its own
    // (its size is replaced by RTF's default 12 points). Looks and paragraph layouts used are added to
    // `styles` when it is given. With `newParagraph`, the first text starts a new paragraph.
    RtfReader(const QTextCursor& cursor, TRVStyle* styles, const TFontInfo& normal, bool newParagraph);
    ~RtfReader();
    RtfReader(const RtfReader&) = delete;
    RtfReader& operator=(const RtfReader&) = delete;

    // True for a complete document ("{\rtf" header, every group closed). Otherwise the text read before the
    // damage stays inserted; data that does not start as RTF inserts nothing.
    bool Read(QByteArrayView rtf);
    // Read stops early, as for damage, once this answers true (asked now and then; any thread).
    void SetAbandoned(std::function<bool()> abandoned) { m_abandoned = std::move(abandoned); }
    // True once paragraphs had to share blocks: the document is too long to lay out as rich text in good time.
    bool Packed() const { return m_packed; }

private:
    enum class Dest
    {
        Text,
        Skip,
        FontTable,
        ColorTable
    };
    struct CharState
    {
        int font = -1; // font table number; -1: the default font
        double size = 12;
        int color = 0; // colour table index; 0 or unknown: automatic
        int back = 0;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        bool hidden = false;
    };
    struct GroupState
    {
        Dest dest = Dest::Text;
        CharState chr;
        TParaInfo para;
        int uc = 1;
    };
    struct FontEntry
    {
        QString name;
        int codePage = 0; // 0: the document's code page
    };

    void ControlWord(QByteArrayView word, bool hasParam, long long param);
    void ControlSymbol(char symbol);
    void TextByte(unsigned char byte);
    void TextSpan(QByteArrayView bytes);
    void AppendText(const QString& text);
    void Paragraph();
    void FlushBytes();
    void FlushRun();
    void ApplyParagraph();
    void NewBlock();
    // Past the free blocks, while the block is less than half full: paragraphs become lines of it.
    bool Packing() const;
    void CommitFont();
    void CommitColor();
    TFontInfo ResolveFont(const CharState& chr) const;
    int CodePage() const;
    const CodePageDecoder& Decoder(int codePage);
    QColor TableColor(int index) const;

    QTextCursor m_cursor;
    TRVStyle* m_styles;
    TFontInfo m_normal;
    bool m_parPending;

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    GroupState m_cur;
    std::vector<GroupState> m_stack;
    int m_skipChars = 0; // \uN fallback characters still to drop

    int m_ansiCodePage = 1252;
    int m_defaultFont = -1;
    std::map<int, FontEntry> m_fonts;
    int m_fontNumber = -1; // font table entry being read
    int m_fontCodePage = 0;
    QByteArray m_fontName;
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    QByteArray m_bytes; // text bytes not yet decoded, all in the current code page
    QString m_run;      // decoded text not yet inserted, all in m_runFont
    TFontInfo m_runFont;
    bool m_formatDirty = true;
    QHash<QByteArray, QTextCharFormat> m_formats; // looks met in this document (TRVStyle::Key) and their formats
    bool m_blockFormatSet = false;                // the current paragraph has m_blockPara's layout
    int m_blocks = 0;                             // blocks begun by this reader
    int m_blockChars = 0;                         // characters in the current block
    int m_runsInBlock = 0;                        // runs of text inserted into the current block
    bool m_packed = false;
    std::function<bool()> m_abandoned;
    TParaInfo m_blockPara;
    std::map<int, std::unique_ptr<CodePageDecoder>> m_decoders;
};
