/*
 * Tests for the TCELLS table: how SetCell grows a rectangle of cells with default attributes, how
 * rows are inserted and appended, how each sort mode orders rows, and how WriteText saves a table
 * as separated text through TTEXTSTREAM. Text is saved in Windows-1252, or in UTF-8 after a
 * byte-order mark when the code page cannot hold a cell or its bytes would begin like that mark.
 * The helpers in the anonymous namespace build tables from nested lists and read cells, columns or
 * written bytes back for comparison. The last test checks that TTEXTSTREAM replaces its file only
 * when it finishes normally.
 */
#include "core/cells.h"
#include "core/tamrix_error.h"
#include "core/text_stream.h"
#include "core/win1252.h"
#include "support/test_support.h"
#include "support/world_texts.h"

#include <gtest/gtest.h>

namespace {

// Each cell goes to row r once the table already has that row; before that it goes to row
// RowCount(), the next new row. So a fresh table gets its rows in order without gaps. A row with
// no texts sets nothing.
void Fill(TCELLS& t, const std::vector<QStringList>& rows) {
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[r].size(); ++c) t.SetCell(c, t.RowCount() > r ? r : t.RowCount(), rows[r][c]);
}

// Reads every cell, ColCount() wide, so cells that SetCell added as padding show up as empty
// strings.
std::vector<QStringList> Texts(const TCELLS& t) {
    std::vector<QStringList> out;
    for (int r = 0; r < t.RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < t.ColCount(); ++c) row << t.GetCell(c, r);
        out.push_back(row);
    }
    return out;
}

QStringList Column(const TCELLS& t, int col) {
    QStringList out;
    for (int r = 0; r < t.RowCount(); ++r) out << t.GetCell(col, r);
    return out;
}

// Writes the table into a file in a fresh TestFolder and returns the file's bytes. The inner block
// ends the stream before the file is read back.
QByteArray Written(const TCELLS& t, QChar separator) {
    TestFolder folder;
    {
        TTEXTSTREAM stream(folder.File(QStringLiteral("table.txt")));
        stream.Separator = separator;
        t.WriteText(stream);
        stream.Close();
    }
    return folder.Read(QStringLiteral("table.txt"));
}

}  // namespace

// SetCell(2, 1) on an empty table must produce 2 rows of 3 cells, all with the default attributes
// checked below.
TEST(Cells, SetCellGrowsARectangleWithDefaultAttributes) {
    TCELLS t;
    EXPECT_EQ(t.ColCount(), 0);
    t.SetCell(2, 1, QStringLiteral("x"));
    EXPECT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.ColCount(), 3);
    EXPECT_EQ(Texts(t), (std::vector<QStringList>{{"", "", ""}, {"", "", "x"}}));
    const TCELLATTRIBUTES* a = t.GetCellAttributes(0, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FontName, QStringLiteral("arial"));
    EXPECT_EQ(a->Alignment, 37);
    EXPECT_EQ(a->FontSize, 10);
    EXPECT_EQ(a->Background, 0xFFFFFFu);
    EXPECT_EQ(a->Color, 0u);
    EXPECT_EQ(a->Style, 0);
    // Each cell owns its attributes.
    t.GetCellAttributes(1, 1)->Style = 1;
    EXPECT_EQ(t.GetCellAttributes(0, 1)->Style, 0);

    // Reads outside the table give an empty string or a null attribute pointer, and writes at a
    // negative index change nothing.
    EXPECT_EQ(t.GetCell(5, 0), QString());
    EXPECT_EQ(t.GetCellAttributes(5, 0), nullptr);
    EXPECT_EQ(t.GetCell(0, 7), QString());
    EXPECT_EQ(t.GetCellAttributes(-1, 0), nullptr);
    t.SetCell(-1, 0, QStringLiteral("no"));
    t.SetCell(0, -1, QStringLiteral("no"));
    EXPECT_EQ(t.RowCount(), 2);

    // A row shorter than row 0 is widened, not written past its end.
    t.AppendCell(0);
    t.SetCell(3, 1, QStringLiteral("y"));
    EXPECT_EQ(t.GetCell(3, 1), QStringLiteral("y"));
    // The new row must be at least four cells wide, since the cell at column 3 has attributes.
    t.AddRow();
    EXPECT_EQ(t.GetCellAttributes(3, 2) != nullptr, true);

    t.Clear();
    EXPECT_EQ(t.RowCount(), 0);
}

// InsertRows(i, other) puts other's rows before row i, and AppendRows puts them after the last
// row.
TEST(Cells, AppendAndInsertRows) {
    TCELLS r, s;
    Fill(r, {{"r1a", "r1b"}, {"r2a", "r2b"}});
    Fill(s, {{"s1a", "s1b"}});
    s.InsertRows(0, r);
    EXPECT_EQ(Column(s, 0), (QStringList{"r1a", "r2a", "s1a"}));
    EXPECT_EQ(s.GetCell(1, 1), QStringLiteral("r2b"));
    EXPECT_EQ(s.GetCell(1, 2), QStringLiteral("s1b"));

    TCELLS u;
    Fill(u, {{"u1"}, {"u2"}});
    u.InsertRows(1, r);
    EXPECT_EQ(Column(u, 0), (QStringList{"u1", "r1a", "r2a", "u2"}));
    // u had one column, and the two-column rows of r widen the whole table to 2.
    EXPECT_EQ(u.ColCount(), 2);  // widened by the inserted texts
    // Row 9 is past the end of u's 4 rows, so the insert throws and leaves the row count at 4.
    EXPECT_THROW(u.InsertRows(9, r), ETAMRIXERROR);
    EXPECT_EQ(u.RowCount(), 4);

    TCELLS v;
    v.AppendRows(r);
    v.AppendRows(s);
    EXPECT_EQ(Column(v, 0), (QStringList{"r1a", "r2a", "r1a", "r2a", "s1a"}));
    // v has 5 rows here, so appending it to itself must give 10.
    v.AppendRows(v);  // a table appended to itself doubles
    EXPECT_EQ(v.RowCount(), 10);
}

// The expected order puts "10" after "9" and after the letters, and "b" before "C", so keys are
// not compared as plain code units. Rows 9/C and 9/b come out as 9/b then 9/C, so a tie on the key
// is decided by the other column.
TEST(Cells, SortsByKeyColumns) {
    TCELLS t;
    Fill(t, {{"10", "b"}, {"9", "C"}, {"9", "b"}, {"C", "x"}, {"b", "y"}});
    t.Sort(0);
    EXPECT_EQ(Column(t, 0), (QStringList{"9", "9", "b", "C", "10"}));
    EXPECT_EQ(Column(t, 1), (QStringList{"b", "C", "y", "x", "b"}));
    t.Sort(1);
    // Rows b/10 and b/9 tie on column 1, and column 0 puts "9" first.
    EXPECT_EQ(Column(t, 1), (QStringList{"b", "b", "C", "x", "y"}));
    EXPECT_EQ(Column(t, 0).mid(0, 2), (QStringList{"9", "10"}));

    // Marker tables: column 2 holds step.channel.result.
    TCELLS m;
    Fill(m, {{"a", "", "1.2.3"}, {"b", "", "1.1.3"}, {"c", "", "1.1.2"}, {"d", "", "2.1.1"}, {"e", "", "1.2.2"}});
    // Keys as (step, result): c and e are both (1,2), a and b are both (1,3), and d is (2,1). That
    // gives c, e, a, b, d.
    m.Sort(4);  // step and result; 1.2.3 and 1.1.3 tie, column 0 decides
    EXPECT_EQ(Column(m, 0), (QStringList{"c", "e", "a", "b", "d"}));
    // Adding the channel as a third key puts 1.1.3 (channel 1) before 1.2.3 (channel 2) within
    // result 3.
    m.Sort(3);  // step, result, channel
    EXPECT_EQ(Column(m, 2), (QStringList{"1.1.2", "1.2.2", "1.1.3", "1.2.3", "2.1.1"}));
    m.Sort(2);
    EXPECT_EQ(Column(m, 2), (QStringList{"1.1.2", "1.1.3", "1.2.2", "1.2.3", "2.1.1"}));
    // The rows are equal on step, result and column 0, so the comparison returns 0. Changing
    // column 0 to "y" makes the first row sort first.
    EXPECT_EQ(TCELLS::CompareCellRows({"x", "", "1.2.3"}, {"x", "", "1.1.3"}, 4), 0);
    EXPECT_LT(TCELLS::CompareCellRows({"x", "", "1.2.3"}, {"y", "", "1.1.3"}, 4), 0);

    // Mode 5 keys on column 3; equal rows keep their order; missing cells are empty.
    TCELLS f;
    // Row {"s"} only sets column 0, so its column 3 is the empty padding cell and sorts before
    // "1".
    Fill(f, {{"p", "", "", "2"}, {"q", "", "", "1"}, {"r", "", "", "2"}, {"s"}});
    f.Sort(5);
    EXPECT_EQ(Column(f, 0), (QStringList{"s", "q", "p", "r"}));
    // Mode 9 leaves the order it found unchanged.
    f.Sort(9);
    EXPECT_EQ(Column(f, 0), (QStringList{"s", "q", "p", "r"}));
}

// Every cell is followed by the separator, the last one too, and each row ends with CR LF. An
// empty table writes no bytes.
TEST(Cells, WritesSeparatedWindows1252Text) {
    TCELLS t;
    EXPECT_EQ(Written(t, QLatin1Char(';')), QByteArray());
    t.SetCell(0, 0, QStringLiteral("a"));
    t.SetCell(1, 0, QStringLiteral("b"));
    EXPECT_EQ(Written(t, QLatin1Char(';')), QByteArray("a;b;\r\n"));
    t.SetCell(0, 1, QStringLiteral("\u00b5V \u20ac"));
    t.SetCell(1, 1, QStringLiteral("x;y"));
    t.SetCell(0, 2, QStringLiteral("say \"hi\""));
    t.SetCell(1, 2, QStringLiteral("two\r\nlines"));
    // In Windows-1252, µ is byte B5 and € is byte 80. A field holding the separator, a quote or a
    // line break is put in quotes, with inner quotes doubled.
    EXPECT_EQ(Written(t, QLatin1Char(';')),
              QByteArray("a;b;\r\n\xb5V \x80;\"x;y\";\r\n\"say \"\"hi\"\"\";\"two\r\nlines\";\r\n"));
    // With a tab separator the semicolon needs no quotes.
    EXPECT_EQ(Written(t, QLatin1Char('\t')).split('\n')[1], QByteArray("\xb5V \x80\tx;y\t\r"));
}

// A sheet with a text that Windows-1252 cannot hold is written whole in
// UTF-8 after a byte-order mark, which spreadsheets read back; a sheet whose
// texts all fit keeps the code page's bytes (above).
TEST(Cells, ASheetOfOtherScriptsIsWrittenInUtf8WithItsMark) {
    // Each name from WorldTexts goes into one cell. The whole sheet must then be BOM plus UTF-8,
    // including the µV cell that the code page could hold.
    for (const QString& name : WorldTexts()) {
        TCELLS t;
        t.SetCell(0, 0, QStringLiteral("Patient"));
        t.SetCell(1, 0, name);
        t.SetCell(0, 1, QStringLiteral("\u00b5V"));
        t.SetCell(1, 1, QStringLiteral("a,b"));
        EXPECT_EQ(Written(t, QLatin1Char(',')),
                  QByteArray("\xef\xbb\xbf") + (QStringLiteral("Patient,") + name +
                                                 QStringLiteral(",\r\n\u00b5V,\"a,b\",\r\n")).toUtf8());
    }
}

// A sheet whose Windows-1252 bytes would begin with EF BB BF, which every
// reader takes for the UTF-8 byte-order mark, is written in UTF-8 after its
// own mark; the same text elsewhere keeps the code page's bytes.
TEST(Cells, ASheetThatWouldBeginAsTheUtf8MarkIsWrittenInUtf8) {
    // Each of these three characters maps to one Windows-1252 byte, and together they are EF BB
    // BF.
    const QString mark = QStringLiteral("\u00ef\u00bb\u00bf");
    const struct {
        QStringList first;  // the cells of row 0
        bool utf8;
    } cases[] = {
        {{mark + QStringLiteral("N75"), QStringLiteral("12.5")}, true},
        {{mark}, true},
        {{QStringLiteral("\u00ef\u00bb"), QStringLiteral("\u00bfx")}, false},  // the separator comes between
        {{QStringLiteral("N75"), mark}, false},
        {{QString(), mark}, false},
        {{mark + QStringLiteral("a;b")}, false},  // quoted: it begins with the quote
    };
    // Only the very first bytes of the output count. A case is written in UTF-8 only when the
    // first field, unquoted, begins with the three characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.join(QLatin1Char('|')).toStdString());
        TCELLS t;
        for (int i = 0; i < c.first.size(); ++i) t.SetCell(i, 0, c.first[i]);
        t.SetCell(0, 1, QStringLiteral("\u00b5V"));
        QString text;
        // Builds the expected text: each row-0 cell quoted as needed and followed by ';'. Row 1 is
        // µV and then ColCount()-1 empty cells, each with its ';'. For two columns that is "µV;;".
        for (int i = 0; i < t.ColCount(); ++i) text += QuoteField(t.GetCell(i, 0), QLatin1Char(';')) + QLatin1Char(';');
        text += QStringLiteral("\r\n\u00b5V;") + QString(t.ColCount() - 1, QLatin1Char(';')) + QStringLiteral("\r\n");
        EXPECT_EQ(Written(t, QLatin1Char(';')),
                  c.utf8 ? QByteArray("\xef\xbb\xbf") + text.toUtf8() : ToWin1252(text));
    }
}

// Leaving the scope through the thrown error must keep the old content. Leaving the second scope
// normally, without calling Close, must replace it.
TEST(TextStream, WritesFieldsAndReplacesTheFileOnlyWhenDone) {
    TestFolder folder;
    const QString name = folder.File(QStringLiteral("out.txt"));
    folder.Write(QStringLiteral("out.txt"), "old");
    try {
        TTEXTSTREAM s(name);
        s.Separator = QLatin1Char(',');
        s.WriteField(QStringLiteral("half"), false);
        throw ETAMRIXERROR(QStringLiteral("stopped"));
    } catch (const ETAMRIXERROR&) {
    }
    EXPECT_EQ(folder.Read(QStringLiteral("out.txt")), QByteArray("old"));
    {
        TTEXTSTREAM s(name);
        s.Separator = QLatin1Char(',');
        s.WriteField(QStringLiteral("1"), false);
        s.WriteField(QStringLiteral("2"), true);
        s.WriteSeparator();
        s.WriteLineEnd();
    }
    // WriteField(text, false) adds the separator after the text, and true adds the line end.
    // WriteSeparator and WriteLineEnd then add an empty field and a second line.
    EXPECT_EQ(folder.Read(QStringLiteral("out.txt")), QByteArray("1,2\r\n,\r\n"));
    // The constructor throws when the file's folder does not exist.
    EXPECT_THROW(TTEXTSTREAM(folder.File(QStringLiteral("missing/x.txt"))), ETAMRIXERROR);
}
