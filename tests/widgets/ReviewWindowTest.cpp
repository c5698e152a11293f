// The review window on logs written by the program's own text log writer: the cursor
// moved with the keys and the mouse reads the values of the file, markers are named,
// channels hide and show, the time axis zooms, pans and shows the whole run, the summary
// and its text, the exports read back (PNG by size and content, SVG by an XML parser,
// CSV by Python's csv module), the names a screen reader gets, and the opener's
// continuation question, progress and messages.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <cstdio>
#include <filesystem>

#include "AppFixture.h"
#include "ReviewLogs.h"
#include "WaitFor.h"
#include "review/LogLine.h"
#include "review/ReviewLog.h"
#include "review/TextLogReader.h"
#include "review/widgets/ReviewOpener.h"
#include "review/widgets/ReviewWindow.h"

namespace tvx {
namespace {

using test::loggedLines;
using test::loggedValue;

// Gives each test the application core with the worked example's instruments, and helpers to open
// a log in a review window, read its cursor table, press keys and run an outside program. A
// typical test writes a run with the program's own writer, opens the file, and compares what the
// window shows or exports with the values parsed back from that same file. Rows are evenly spaced,
// so row i lies at i times the interval in seconds, and the expected numbers follow from that.
class ReviewWindowTest : public test::AppFixture {
  protected:
    void SetUp() override {
        app.InitApplication();
        workedExampleInstruments();
    }

    std::unique_ptr<ReviewWindow> open(const std::string& name) {
        // The reader takes a cancel flag; this one never changes, so the read runs to its end or
        // to an error, which the check below prints.
        const std::atomic<bool> cancel{false};
        TextLogReader::Result r = TextLogReader::read({{path(name), {}}}, {}, cancel, nullptr);
        EXPECT_TRUE(r.log) << r.error;
        auto w = std::make_unique<ReviewWindow>(std::move(r.log), dialogs);
        // The unique_ptr owns the window; with this attribute on, closing it would make Qt delete
        // it a second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->resize(1280, 780);
        // The window is really shown, because the accessibility test skips controls that are not
        // visible.
        w->show();
        return w;
    }

    static QString cell(const ReviewWindow& w, int row, int column) {
        const QTableWidgetItem* item = w.cursorTable()->item(row, column);
        // An absent item gives an empty string, so a wrong row or column shows up as a failed
        // comparison and not as a crash.
        return item != nullptr ? item->text() : QString();
    }

    // The event goes straight to the widget and is handled before this returns, so no focus is
    // needed and results can be checked on the next line. Only the press is sent.
    static void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(target, &press);
    }

    // Returns what the command printed on standard output. The exit status is dropped and a failed
    // start gives an empty string, so callers notice a failure by the missing output. The command
    // passes through a shell, which is why callers put paths in single quotes.
    static std::string run(const std::string& command) {
        std::FILE* p = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        std::size_t n = 0;
        // Reads blocks of up to 4096 bytes until fread returns 0, so output of any length is
        // collected before pclose waits for the program.
        while (p != nullptr && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        if (p != nullptr) ::pclose(p);
        return out;
    }
};

TEST_F(ReviewWindowTest, theCursorReadsTheFileAndNamesTheMarkers) {
    test::writeTextRun(app, dialogs, path("plant.tem"), 120, 5.0);
    const std::vector<test::LoggedLine> lines = loggedLines(dataDir.read("plant.tem"));
    auto w = open("plant.tem");
    EXPECT_EQ(w->windowTitle(), "Review: plant.tem");
    // One row for the time and one for each of the three channels, so channel c is in table row c
    // + 1.
    ASSERT_EQ(w->cursorTable()->rowCount(), 4);
    EXPECT_EQ(cell(*w, 0, 0), "Time");
    EXPECT_EQ(cell(*w, 1, 0), "CH 1 Winding A");
    EXPECT_EQ(cell(*w, 3, 0), "CH 7 Top oil");
    // Compares the whole cursor table with line i of the file. The codes -999.66 and -999.22 must
    // appear as words, and other values exactly as the file spells them. An ASSERT in here leaves
    // only the lambda.
    const auto checkRow = [&](std::size_t i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(w->cursorRow(), i);
        EXPECT_EQ(cell(*w, 0, 1), QString::fromStdString("2015-03-25 " + lines[i].time));
        for (int c = 0; c < 3; ++c) {
            const std::string v = lines[i].values[static_cast<std::size_t>(c)];
            const QString expected = v == "-999.66"   ? QStringLiteral("no reading")
                                     : v == "-999.22" ? QStringLiteral("silent")
                                                      : QString::fromStdString(v);
            EXPECT_EQ(cell(*w, c + 1, 1), expected);
        }
    };
    checkRow(0);
    QWidget* plot = w->plot();
    key(plot, Qt::Key_Right);
    key(plot, Qt::Key_Right);
    key(plot, Qt::Key_Right);
    checkRow(3);
    EXPECT_EQ(cell(*w, 1, 1), "no reading");
    // Shift+Right and Shift+Left cancel out, so from row 3 the two plain steps that follow must
    // end on row 5.
    key(plot, Qt::Key_Right, Qt::ShiftModifier);
    key(plot, Qt::Key_Left, Qt::ShiftModifier);
    key(plot, Qt::Key_Right);
    key(plot, Qt::Key_Right);
    checkRow(5);
    EXPECT_EQ(cell(*w, 3, 1), "silent");
    key(plot, Qt::Key_End);
    checkRow(119);
    key(plot, Qt::Key_Home);
    checkRow(0);

    // A click on the chart puts the cursor on the nearest row.
    w->setVisibleRange(0, 600);
    // The replot applies the new range and layout first, so the pixel computed next is where the
    // chart really draws that time.
    w->plot()->replot();
    // Rows are 5 s apart, so row 42 is at 210 s and row 43 at 215 s. The click aims at 211 s,
    // which is off the row but nearest to 42.
    const int x = static_cast<int>(w->plot()->xAxis->coordToPixel(5.0 * 42 + 1.0));
    const int y = w->plot()->axisRect()->rect().center().y();
    const QPointF at(x, y);
    // Press and release share one point, so this is a click and not a drag. The release carries no
    // pressed buttons, as Qt reports it once the button is up.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->plot()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->plot(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->plot()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->plot(), &release);
    checkRow(42);
}

TEST_F(ReviewWindowTest, channelsHideTheTimeAxisMovesAndTheSummaryFollows) {
    test::writeTextRun(app, dialogs, path("plant.tem"), 720, 10.0);  // two hours
    const std::vector<test::LoggedLine> lines = loggedLines(dataDir.read("plant.tem"));
    auto w = open("plant.tem");
    // 720 rows 10 s apart end at 719 × 10 = 7190 s; the tolerance of 80 s leaves room for a margin
    // around the run.
    EXPECT_NEAR(w->visibleLower(), 0.0, 80.0);
    EXPECT_NEAR(w->visibleUpper(), 7190.0, 80.0);

    // Channels are indexed from 0, so this hides CH 2. Its row leaves the table and CH 7 moves up
    // from row 3 to row 2.
    w->setChannelShown(1, false);
    EXPECT_EQ(w->channelList()->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(w->shownChannels(), (std::vector<int>{0, 2}));
    ASSERT_EQ(w->cursorTable()->rowCount(), 3);
    EXPECT_EQ(cell(*w, 2, 0), "CH 7 Top oil");
    // The other direction: ticking the list item must change the shown channels just as
    // setChannelShown changes the tick.
    w->channelList()->item(1)->setCheckState(Qt::Checked);  // as a click on its box does
    EXPECT_EQ(w->shownChannels(), (std::vector<int>{0, 1, 2}));

    w->setCursorRow(360);
    // The new span is centred on the cursor. Row 360 is at 3600 s, so 600 s gives 3300 to 3900.
    w->setSpan(600);
    EXPECT_NEAR(w->visibleUpper() - w->visibleLower(), 600.0, 1e-6);
    EXPECT_NEAR(0.5 * (w->visibleLower() + w->visibleUpper()), 3600.0, 1e-6);
    QWidget* plot = w->plot();
    // Page Down moves on by half the span, so the lower edge goes from 3300 to 3600. Plus then
    // halves the span to 300, and 0 brings back the whole run.
    key(plot, Qt::Key_PageDown);
    EXPECT_NEAR(w->visibleLower(), 3600.0, 1e-6);
    key(plot, Qt::Key_Plus);
    EXPECT_NEAR(w->visibleUpper() - w->visibleLower(), 300.0, 1e-6);
    key(plot, Qt::Key_0);
    EXPECT_GT(w->visibleUpper() - w->visibleLower(), 7000.0);

    // The summary of rows 0..59 (the first ten minutes).
    w->setVisibleRange(0, 590);
    w->refreshNow();
    const QStringList summary = w->summaryText().split(QLatin1Char('\n'));
    ASSERT_EQ(summary.size(), 4) << w->summaryText().toStdString();
    // Both ends count: rows 0 to 59 lie at 0 to 590 s, and 14:02:07 plus 9 min 50 s is 14:11:57.
    EXPECT_EQ(summary[0].toStdString(), "From 2015-03-25 14:02:07 to 2015-03-25 14:11:57, 60 rows");
    // The expected figures come from the file's text. The comparison for the maximum is strict, so
    // of equal maxima the earliest gives the time. Values are taken as they stand, so this relies
    // on CH 2 having a real reading in all 60 rows.
    double mx = -1e9, mn = 1e9, sum = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 60; ++i) {
        const double v = std::stod(lines[i].values[1]);
        mn = std::min(mn, v);
        if (v > mx) {
            mx = v;
            at = i;
        }
        sum += v;
    }
    EXPECT_EQ(summary[2].toStdString(),
              QStringLiteral("CH 2 Winding B: min %1, max %2 at 2015-03-25 %3, mean %4")
                  .arg(mn, 0, 'f', 2)
                  .arg(mx, 0, 'f', 2)
                  .arg(QString::fromStdString(lines[at].time))
                  .arg(sum / 60.0, 0, 'f', 2)
                  .toStdString());
    // The automatic temperature axis holds what is shown (channel 1 from 40.00, channel 3
    // up to about 73.6 in these rows); a set one stays.
    EXPECT_LE(w->plot()->yAxis->range().lower, 40.0);
    // Together with the check before it this bounds the margin: the axis has to start at or below
    // 40 but not below 30, so the traces still fill the chart.
    EXPECT_GT(w->plot()->yAxis->range().lower, 30.0);
    EXPECT_GE(w->plot()->yAxis->range().upper, 73.6);
    EXPECT_LT(w->plot()->yAxis->range().upper, 85.0);
    // Automatic ranging goes off first; otherwise the refresh after the next change of the time
    // range could replace the values set here.
    w->setAutoRange(false);
    w->setValueRange(-10, 200);
    w->setVisibleRange(100, 200);
    w->refreshNow();
    EXPECT_EQ(w->plot()->yAxis->range().lower, -10.0);
    EXPECT_EQ(w->plot()->yAxis->range().upper, 200.0);
}

TEST_F(ReviewWindowTest, exportsAreReadBackAndSayWhereTheyWrote) {
    test::writeTextRun(app, dialogs, path("plant.tem"), 720, 10.0);
    auto w = open("plant.tem");

    const QString png = QString::fromStdString(path("chart.png"));
    EXPECT_EQ(w->exportPng(png, 1000, 600), "Chart (1000 × 600 pixels) written to " + png);
    EXPECT_EQ(w->messageLabel()->text(), "Chart (1000 × 600 pixels) written to " + png);
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1000, 600));
    // Not blank: the plot's background, the grid and the three trace colours at least.
    QSet<QRgb> colours;
    // Every second pixel in both directions is enough to find the colours and keeps the scan to
    // 150,000 pixels.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 5);
    // The colour is taken from the instrument's own record, so the test follows the configured
    // colour. pixel() returns an alpha byte too, which has to be opaque for the values to match.
    const QRgb topOil = QColor::fromRgb(app.station().records.devFile[1].Color[2]).rgb();
    EXPECT_TRUE(colours.contains(topOil | 0xFF000000u)) << "the Top oil trace is drawn";

    const QString svg = QString::fromStdString(path("chart.svg"));
    EXPECT_EQ(w->exportSvg(svg, 1200, 700), "Chart (1200 × 700, SVG) written to " + svg);
    // The script prints the root element's name without its namespace, its size, and True when
    // more than three path or polyline elements exist. Output that starts with svg therefore also
    // proves that the file parsed as XML.
    const std::string parsed = run(
        "python3 -c 'import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "n = sum(1 for e in r.iter() if e.tag.endswith(\"polyline\") or e.tag.endswith(\"path\"))\n"
        "print(r.tag.split(\"}\")[-1], r.get(\"width\"), r.get(\"height\"), n > 3)' '" +
        svg.toStdString() + "'");
    EXPECT_EQ(parsed.substr(0, 3), "svg");
    EXPECT_NE(parsed.find("True"), std::string::npos) << parsed;

    const QString csv = QString::fromStdString(path("rows.csv"));
    // 595 s falls between row 59 at 590 s and row 60 at 600 s, so the visible part is 60 rows. The
    // second argument of exportCsv chooses the whole run instead.
    w->setVisibleRange(0, 595);
    EXPECT_EQ(w->exportCsv(csv, false), "60 rows of CSV written to " + csv);
    EXPECT_EQ(w->exportCsv(csv, true), "720 rows of CSV written to " + csv);
    const std::string rows =
        run("python3 -c 'import csv, sys; print(len(list(csv.reader(open(sys.argv[1], "
            "encoding=\"utf-8\")))))' '" +
            csv.toStdString() + "'");
    // 720 data rows plus the heading row; the second export replaced the 60 rows of the first in
    // the same file.
    EXPECT_EQ(rows, "721\n");

    // Through the buttons: the file dialog's choice.
    dialogs.answerFile(path("button"));
    // The chosen name had no extension, yet the file must be button.png. The button passes no
    // size, so its message shows the default of 1600 × 900.
    w->findChild<QPushButton*>("reviewExportPng")->click();
    EXPECT_TRUE(std::filesystem::exists(path("button.png")));
    EXPECT_EQ(w->messageLabel()->text(),
              "Chart (1600 × 900 pixels) written to " + QString::fromStdString(path("button.png")));
}

TEST_F(ReviewWindowTest, unitsShowOnTheAxisAndInTheCursorTableAndExportsExplainThemselves) {
    test::writeTextRun(app, dialogs, path("plant.tem"), 720, 10.0);
    const std::vector<test::LoggedLine> lines = loggedLines(dataDir.read("plant.tem"));
    // Instrument A1234 reads in Celsius, B5678 in Fahrenheit; the log does not say.
    ReviewOpener::Options options{[this] { return dataDir.folder(); }, nullptr, nullptr,
                                  [](const std::string& serial) {
                                      // 0 stands for Celsius, 1 for Fahrenheit and -1 for a serial
                                      // this lookup does not know.
                                      return serial == "A1234" ? 0 : serial == "B5678" ? 1 : -1;
                                  }};
    ReviewOpener opener(dialogs, options);
    ReviewWindow* w = nullptr;
    QObject::connect(&opener, &ReviewOpener::windowOpened,
                     [&](ReviewWindow* opened) { w = opened; });
    opener.openFiles({path("plant.tem")});
    // openFiles starts a read that finishes while events are processed, so the window only arrives
    // through the signal. Until then w is null.
    ASSERT_TRUE(test::waitFor([&] { return !opener.isReading(); }, 20000));
    ASSERT_NE(w, nullptr);
    w->resize(1280, 780);
    EXPECT_EQ(w->plot()->yAxis->label(), "Temperature (°C, °F)");
    // Finds the first row where both CH 1 and CH 7 hold real readings. The codes for a missing
    // value lie near -999, so anything below -900 is passed over; a unit is only expected behind a
    // number.
    std::size_t row = 0;
    while (row < lines.size() &&
           (std::stod(lines[row].values[0]) < -900 || std::stod(lines[row].values[2]) < -900))
        ++row;
    ASSERT_LT(row, lines.size());
    w->setCursorRow(row);
    EXPECT_EQ(cell(*w, 1, 1), QString::fromStdString(lines[row].values[0] + " °C"));
    EXPECT_EQ(cell(*w, 3, 1), QString::fromStdString(lines[row].values[2] + " °F"));
    w->refreshNow();
    EXPECT_TRUE(w->summaryText().contains(QRegularExpression(
        "CH 7 Top oil: min -?[0-9.]+ °F, max -?[0-9.]+ °F at [0-9: -]+, mean -?[0-9.]+ °F")))
        << w->summaryText().toStdString();

    w->setVisibleRange(0, 3595);
    // The last row within 3595 s is at 3590 s, and 14:02:07 plus 59 min 50 s gives 15:01:57.
    const QString title = "plant.tem, 2015-03-25 14:02:07 to 2015-03-25 15:01:57";
    const QString svg = QString::fromStdString(path("chart.svg"));
    w->exportSvg(svg, 1200, 700);
    // Joins the text of all text and title elements with bars, including text in nested elements,
    // so a label split into pieces is still found.
    const std::string texts =
        run("python3 -c 'import sys, xml.etree.ElementTree as E\n"
            "r = E.parse(sys.argv[1]).getroot()\n"
            "print(\"|\".join(\"\".join(e.itertext()).strip() for e in r.iter() if "
            "e.tag.split(\"}\")[-1] in (\"text\", \"title\")))' '" +
            svg.toStdString() + "'");
    for (const char* wanted :
         {"CH 1 Winding A", "CH 2 Winding B", "CH 7 Top oil", "Temperature (°C, °F)", "Time"}) {
        EXPECT_NE(texts.find(wanted), std::string::npos) << wanted << " in " << texts;
    }
    EXPECT_NE(texts.find(title.toStdString()), std::string::npos) << texts;

    const QString png = QString::fromStdString(path("chart.png"));
    w->exportPng(png, 1000, 600);
    // Walks the PNG chunk by chunk, starting after the 8-byte signature. A chunk of n data bytes
    // takes 12 + n in all, for length, type and checksum. The title is accepted in a plain,
    // compressed or international text chunk, so the test does not depend on which one the image
    // writer picks. bytes(1) is the zero byte that separates keyword and value.
    const std::string pngTitle =
        run("python3 -c 'import sys, struct\n"
            "import zlib\n"
            "d = open(sys.argv[1], \"rb\").read(); i = 8\n"
            "while i < len(d):\n"
            "    n, t = struct.unpack(\">I4s\", d[i:i + 8]); c = d[i + 8:i + 8 + n]\n"
            "    k, _, v = c.partition(bytes(1))\n"
            "    if t == b\"tEXt\": print(k.decode(), v.decode(\"latin-1\"))\n"
            "    if t == b\"zTXt\": print(k.decode(), zlib.decompress(v[1:]).decode(\"latin-1\"))\n"
            "    if t == b\"iTXt\":\n"
            "        f = v[2:].split(bytes(1), 2)[2]\n"
            "        print(k.decode(), (zlib.decompress(f) if v[0] else f).decode(\"utf-8\"))\n"
            "    i += 12 + n' '" +
            png.toStdString() + "'");
    EXPECT_NE(pngTitle.find("Title " + title.toStdString()), std::string::npos) << pngTitle;
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(1000, 600));
    // The legend's swatches under the chart, in the channels' colours.
    const QRgb topOil = QColor::fromRgb(app.station().records.devFile[1].Color[2]).rgb();
    bool swatch = false;
    // Only the lowest 60 of the 600 pixel rows are searched, so the trace higher up in the same
    // colour cannot satisfy the check. The flag ends both loops at the first match.
    for (int y = 540; y < 600 && !swatch; ++y) {
        for (int x = 0; x < 1000 && !swatch; ++x)
            swatch = image.pixel(x, y) == (topOil | 0xFF000000u);
    }
    EXPECT_TRUE(swatch) << "the Top oil swatch below the chart";
}

TEST_F(ReviewWindowTest, everyControlIsNamedAndTheTableIsATable) {
    test::writeTextRun(app, dialogs, path("plant.tem"), 30, 5.0);
    auto w = open("plant.tem");
    QAccessible::setActive(true);
    // Every visible control that takes focus and whose object name starts with "review" needs a
    // name, so a control added later under that prefix is covered without changing the test.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        // The window's own controls (not the parts Qt builds them from).
        if (!child->isVisible() || child->focusPolicy() == Qt::NoFocus ||
            !child->objectName().startsWith(QStringLiteral("review")))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w->cursorTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    // The table counts the time and the three channels, not the 30 rows of the log, and a cell
    // must be read out exactly as it is displayed.
    EXPECT_EQ(cells->rowCount(), 4);
    EXPECT_EQ(cells->cellAt(1, 1)->text(QAccessible::Name), cell(*w, 1, 1));
    QAccessibleInterface* summary =
        QAccessible::queryAccessibleInterface(w->findChild<QPlainTextEdit*>("reviewSummary"));
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->textInterface(), nullptr);
    EXPECT_NE(summary->textInterface()
                  ->text(0, summary->textInterface()->characterCount())
                  .indexOf("CH 7 Top oil: min "),
              -1);
    QAccessible::setActive(false);
}

TEST_F(ReviewWindowTest, theOpenerJoinsContinuationsAndReportsBadInput) {
    test::writeTextRun(app, dialogs, path("run.tem"), 65003, 0.5);
    // A precondition: 65003 rows have to be too many for one file, or there would be no
    // continuation to ask about.
    ASSERT_TRUE(std::filesystem::exists(path("run_001.tem")));
    ReviewOpener opener(dialogs, {[this] { return dataDir.folder(); }, nullptr, nullptr});
    std::vector<ReviewWindow*> opened;
    QObject::connect(&opener, &ReviewOpener::windowOpened,
                     [&](ReviewWindow* w) { opened.push_back(w); });

    // The answer is queued before opening, because the question comes up while the opener works.
    dialogs.answerNext(1);  // join them
    // Opening the second part must still find the first. The joined log then lists run.tem first
    // and holds all 65003 rows.
    opener.openFiles({path("run_001.tem")});
    ASSERT_TRUE(test::waitFor([&] { return !opener.isReading(); }, 60000));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(
        dialogs.saw("run_001.tem belongs to a run logged in 2 files (run.tem to "
                    "run_001.tem). Join them in order?"));
    EXPECT_EQ(opened[0]->log().rowCount(), 65003u);
    EXPECT_EQ(opened[0]->log().files(), (std::vector<std::string>{"run.tem", "run_001.tem"}));

    dataDir.write("bad.tem",
                  "Harrowell Corporation\r\nInstrument(serial):\t\t\t1(A1)\r\n"
                  "Channel name:\t\t\t1:x\r\nChannel # :\t\t\t1\r\n"
                  "dd/mm/yyyy\thh:mm:ss\r\n01/01/2020\t00:00:00\t0.0\t1.00\r\n"
                  "01/01/2020\t00:00:01\t1.0\tnan?\r\n");
    dataDir.write("notlog.xls", "this is text");
    opener.openFiles({path("bad.tem"), path("notlog.xls")});
    ASSERT_TRUE(test::waitFor([&] { return !opener.isReading(); }, 20000));
    // Only the text log adds a window, taking the count from 1 to 2; the workbook ends in a
    // message alone.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1]->log().rowCount(), 1u);
    EXPECT_TRUE(
        dialogs.saw("bad.tem, line 7, column 4: \"nan?\" is not a number; reading "
                    "stopped there.\nEverything before it is shown."));
    // The message is also kept in the window's notes, so it can still be read after the dialog has
    // been closed.
    EXPECT_NE(opened[1]->notesLabel()->text().indexOf("line 7, column 4"), -1);
    EXPECT_TRUE(dialogs.saw("notlog.xls is a workbook, and no LibreOffice is set up to read it."));
}

}  // namespace
}  // namespace tvx
