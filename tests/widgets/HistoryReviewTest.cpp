// The station history in the review window: a week opens at 1 min, zooming to an hour loads
// the seconds there (while they are kept), the cursor and the summary read the store's own
// values and times, alarm transitions are marks, and the CSV export writes the seconds.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QTableWidget>
#include <cmath>
#include <fstream>
#include <thread>

#include "TempDir.h"
#include "history/HistoryConfig.h"
#include "history/HistoryReview.h"
#include "history/HistoryWriter.h"
#include "history/widgets/HistoryOpener.h"
#include "model/Readings.h"
#include "platform/IsoTime.h"
#include "review/widgets/ReviewWindow.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

// Fills one store with three days of made-up readings for the whole suite and reads them back
// through the review, its window, the range dialog and the opener. valueAt() gives the reading of
// a channel at a second, both when the store is filled and when a cell is checked. Pruning comes
// last in the set-up and leaves minutes for all three days but seconds for the last two. Tests
// that move a window's range call settle() before they check the loaded tier. Positions on the
// time axis are seconds from the start of the opened range, not Unix times.
constexpr std::int64_t kEnd = 1799020800;      // the end of the stored time
// 90721 seconds before the end, so inside the two days whose seconds are kept. Without the peak CH
// 2 would read 21.79 there.
constexpr std::int64_t kSpike = kEnd - 86400 - 4321;  // CH 2 reads 99 there, once

// Channels count from 0 here, so CH 2 is channel 1. A time ending in 34 gives 20.34 on channel 0
// and 22.34 on channel 2; without the peak a channel stays within one degree.
float valueAt(int channel, std::int64_t t) {
    if (channel == 1 && t == kSpike) return 99.0f;
    return 20.0f + float(channel) + float(t % 100) / 100.0f;
}

class HistoryReviewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        store = new test::TempDir;
        HistoryWriter w(path(), [](const std::string&) {}, [] { return kEnd * std::int64_t{1000}; });
        ASSERT_TRUE(w.open());
        w.setLayout({0, 1, 2}, {{1, 1, "Merrow 871", "R1", 1, "Winding A", 0},
                                {2, 1, "Merrow 871", "R1", 2, "Top oil", 0},
                                {3, 1, "Merrow 871", "R1", 3, "", 0}});
        std::array<float, 64> r{};
        // The end is left out: the last stored second is kEnd - 1.
        for (std::int64_t t = kEnd - 3 * 86400; t < kEnd; ++t) {
            for (int c = 0; c < 3; ++c) r[static_cast<std::size_t>(c)] = valueAt(c, t);
            // One silent second an hour on the third channel, 17 seconds past the hour.
            if (t % 3600 == 17) r[2] = kChannelSilent;
            w.addSecond(t, r);
            // kEnd is a whole hour, so the loop commits 72 times, the last time at kEnd - 3600.
            // The 3599 seconds after that wait for the commit that follows the alarms.
            if (t % 3600 == 0) {
                ASSERT_EQ(w.commit(), HistoryWriter::Result::Ok);
            }
        }
        // Alarm times are in milliseconds, while addSecond() takes seconds.
        w.addAlarm({(kEnd - 7200) * 1000, 0, {2, 1, "Merrow 871", "R1", 2, "Top oil", 0}, 0, 90, 80, 1, ""});
        w.addAlarm({(kEnd - 7000) * 1000, 1, {2, 1, "Merrow 871", "R1", 2, "Top oil", 0}, 0, 70, 80, 1, ""});
        ASSERT_EQ(w.commit(), HistoryWriter::Result::Ok);
        HistoryConfig keep;
        keep.recentDays = 2;
        // Must follow the last commit, so that the whole three days are stored when the seconds
        // older than two days go.
        w.prune(kEnd, keep);
    }
    static void TearDownTestSuite() { delete store; }
    // The name is appended with no separator, so the folder's text has to end in one. Valid only
    // between the suite's set-up and tear-down.
    static std::string path() { return store->folder() + kHistoryStoreFileName; }

    std::unique_ptr<ReviewWindow> open(std::int64_t from, std::int64_t to) {
        std::string error;
        auto review = HistoryReview::open(path(), from, to, {}, error);
        EXPECT_TRUE(review) << error;
        if (!review) return nullptr;
        auto w = std::make_unique<ReviewWindow>(std::move(review), dialogs);
        // The unique_ptr owns the window; if closing deleted it as well, it would be destroyed
        // twice.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->resize(1280, 780);
        w->show();
        return w;
    }
    // Lets the window ask its review until what the view needs is loaded.
    static void settle(ReviewWindow& w) {
        w.refreshNow();
        // Gives up after 1000 rounds of 10 ms, about ten seconds, and the check below then reports
        // it. No event loop runs here, so refreshNow() is what moves the loading on.
        for (int i = 0; i < 1000 && w.log().loading(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            w.refreshNow();
        }
        EXPECT_FALSE(w.log().loading());
    }
    static const HistoryReview& review(const ReviewWindow& w) {
        // The cast holds because open() puts a HistoryReview into each window it makes.
        return static_cast<const HistoryReview&>(w.log());
    }
    static QString cell(const ReviewWindow& w, int row, int column) {
        const QTableWidgetItem* item = w.cursorTable()->item(row, column);
        return item != nullptr ? item->text() : QString();
    }
    static QString local(std::int64_t t) {
        return QString::fromStdString(
            isoLocalTime(t * 1000, IsoStyle{IsoStyle::Zone::Local, ' ', false, false}));
    }

    // Shared by the tests, which read the history and add just files of their own beside it, so
    // their order does not matter.
    static test::TempDir* store;
    ScriptedDialogs dialogs;
};

test::TempDir* HistoryReviewTest::store = nullptr;

TEST_F(HistoryReviewTest, aWeekOpensAtOneMinuteAndZoomingInLoadsTheSecondsWhileTheyAreKept) {
    const std::int64_t from = kEnd - 7 * 86400;
    auto w = open(from, kEnd);
    ASSERT_TRUE(w);
    EXPECT_EQ(review(*w).loadedTier(), HistoryTier::Minute);
    // The week asked for is longer than the store: three days of 1440 minutes make 4320 rows, and
    // the empty days add none.
    EXPECT_EQ(w->log().rowCount(), 3u * 1440);
    ASSERT_EQ(w->log().channels().size(), 3u);
    EXPECT_EQ(w->log().channels()[1].headerText(), "CH 2 Top oil (°C)");
    // The summary of the week: CH 2's one peak, at its second, from the minutes.
    EXPECT_NE(w->summaryText().indexOf(QStringLiteral("CH 2 Top oil: min 21.00 °C, max 99.00 °C at ") +
                                       local(kSpike)),
              -1)
        << w->summaryText().toStdString();

    // An hour of the last day: its seconds.
    const double hour = double(kEnd - 6 * 3600 - from);
    // The range starts at 583200, which is seven days less six hours in seconds.
    w->setVisibleRange(hour, hour + 3600);
    settle(*w);
    EXPECT_EQ(review(*w).loadedTier(), HistoryTier::Second);
    EXPECT_GE(w->log().rowCount(), 3600u);
    w->setCursorRow(w->log().rowNear(hour + 1234));
    const std::int64_t t = from + static_cast<std::int64_t>(w->log().rowKey(w->cursorRow()));
    // The nearest row is the exact second, 1234 past a whole hour. That is not the silent second,
    // so the third channel shows 22.34 below.
    EXPECT_EQ(t, kEnd - 6 * 3600 + 1234);
    EXPECT_EQ(cell(*w, 0, 1), local(t));
    const QString celsius = QStringLiteral(" °C");
    EXPECT_EQ(cell(*w, 1, 1), QString::number(double(valueAt(0, t)), 'f', 2) + celsius);
    EXPECT_EQ(cell(*w, 3, 1), t % 3600 == 17 ? QStringLiteral("silent")
                                             : QString::number(double(valueAt(2, t)), 'f', 2) + celsius);
    // The seconds of that hour as CSV: one row each.
    const std::string csv = store->folder() + "hour.csv";
    // Both ends of the visible hour count, hence 3601 rows and not 3600.
    EXPECT_EQ(w->exportCsv(QString::fromStdString(csv), false).toStdString(),
              "3601 rows of CSV written to " + csv);

    // An hour of the third day back, whose seconds were pruned: its minutes.
    const double old = double(kEnd - 3 * 86400 + 7200 - from);
    // This hour starts two hours into the stored time, well before the point up to which the
    // seconds were pruned.
    w->setVisibleRange(old, old + 3600);
    settle(*w);
    EXPECT_EQ(review(*w).loadedTier(), HistoryTier::Minute);
    // And the whole week again.
    w->showWholeRun();
    settle(*w);
    EXPECT_EQ(review(*w).loadedTier(), HistoryTier::Minute);
    EXPECT_EQ(w->log().rowCount(), 3u * 1440);
}

TEST_F(HistoryReviewTest, alarmTransitionsAreMarksOnTheTimeAxisAndNamedAboveTheChart) {
    const std::int64_t from = kEnd - 3600 * 3;
    auto w = open(from, kEnd);
    ASSERT_TRUE(w);
    EXPECT_EQ(review(*w).loadedTier(), HistoryTier::Second);
    const std::vector<ReviewMark> marks = w->log().marks();
    ASSERT_EQ(marks.size(), 2u);
    // The range opens three hours before the end, so the marks stand at 3600 and 3800.
    EXPECT_DOUBLE_EQ(marks[0].key, double(kEnd - 7200 - from));
    EXPECT_DOUBLE_EQ(marks[1].key, double(kEnd - 7000 - from));
    EXPECT_NE(marks[0].color, marks[1].color);
    // The marks are lines on the chart beside the cursor's.
    EXPECT_EQ(w->plot()->itemCount(), 3);
    const QString notes = w->notesLabel()->text();
    EXPECT_NE(notes.indexOf(QStringLiteral("2 alarm transitions")), -1) << notes.toStdString();
    EXPECT_NE(notes.indexOf(local(kEnd - 7200) + QStringLiteral(" CH 2 high alarm entered")), -1)
        << notes.toStdString();
    EXPECT_NE(notes.indexOf(QStringLiteral("loaded at 1 s")), -1) << notes.toStdString();
}

TEST_F(HistoryReviewTest, theRangeQuestionOffersTheLastHourToYearAndAChosenRange) {
    HistoryRangeDialog dialog(kEnd);
    auto* from = dialog.findChild<QDateTimeEdit*>(QStringLiteral("historyFrom"));
    auto* to = dialog.findChild<QDateTimeEdit*>(QStringLiteral("historyTo"));
    ASSERT_TRUE(from && to);
    const std::vector<std::pair<int, std::int64_t>> lasts = {
        {0, 3600}, {1, 86400}, {2, 7 * 86400}, {3, 31 * 86400}, {4, 366 * 86400}};
    for (const auto& [choice, seconds] : lasts) {
        dialog.choose(choice);
        // The end given back is one second past the last one wanted, so the span is a second
        // longer than its name: 3601 for the last hour.
        EXPECT_EQ(dialog.to() - dialog.from(), seconds + 1) << choice;
        EXPECT_EQ(dialog.to(), kEnd + 1);
        EXPECT_FALSE(from->isEnabled());
    }
    dialog.choose(5);
    EXPECT_TRUE(from->isEnabled());
    from->setDateTime(QDateTime::fromSecsSinceEpoch(kEnd - 5000));
    to->setDateTime(QDateTime::fromSecsSinceEpoch(kEnd - 1000));
    EXPECT_EQ(dialog.from(), kEnd - 5000);
    // A chosen end gets the same extra second: kEnd - 1000 comes back as kEnd - 999.
    EXPECT_EQ(dialog.to(), kEnd - 999);
}

TEST_F(HistoryReviewTest, theOpenerReadsOnAWorkerAndShowsTheRangeOrWhyNot) {
    HistoryOpener opener(dialogs, {[] { return store->folder(); }, [] { return kEnd * 1000; }, {},
                                   nullptr});
    std::vector<ReviewWindow*> opened;
    QObject::connect(&opener, &HistoryOpener::windowOpened,
                     [&opened](ReviewWindow* w) { opened.push_back(w); });
    const auto wait = [&opener] {
        // The events have to be processed here, as the worker's result reaches the opener through
        // the event loop. After about ten seconds the loop just ends, and the checks that follow
        // fail.
        for (int i = 0; i < 1000 && opener.isReading(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            QApplication::processEvents();
        }
    };
    opener.openRange(kEnd - 600, kEnd);
    wait();
    ASSERT_EQ(opened.size(), 1u);
    // The stored seconds run from kEnd - 600 to kEnd - 1, one row each.
    EXPECT_EQ(opened[0]->log().rowCount(), 600u);
    EXPECT_EQ(opened[0]->windowTitle(), QStringLiteral("Review: Station history, ") +
                                            local(kEnd - 600) + QStringLiteral(" to ") + local(kEnd));
    // Nothing stored then: a message, no window.
    opener.openRange(kEnd + 3600, kEnd + 7200);
    wait();
    // Still the one window from before; the second range added none.
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().title, "Station history");
    EXPECT_NE(dialogs.calls.back().text.find("holds no reading"), std::string::npos)
        << dialogs.calls.back().text;
}

TEST_F(HistoryReviewTest, aRangeWithNothingStoredSaysSo) {
    std::string error;
    // Three failures, told apart by their messages: a store without readings in the range, a file
    // that does not exist, and a file that is no store.
    EXPECT_FALSE(HistoryReview::open(path(), kEnd + 100, kEnd + 200, {}, error));
    EXPECT_NE(error.find("holds no reading"), std::string::npos) << error;
    EXPECT_FALSE(HistoryReview::open(store->folder() + "none.sqlite", kEnd - 100, kEnd, {}, error));
    EXPECT_NE(error.find("No station history has been recorded yet"), std::string::npos) << error;
    // The temporary stream is closed at the end of this statement, so the junk is on disk before
    // the review opens it.
    std::ofstream(store->folder() + "junk.sqlite") << std::string(5000, 'j');
    EXPECT_FALSE(HistoryReview::open(store->folder() + "junk.sqlite", kEnd - 100, kEnd, {}, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

}  // namespace
}  // namespace tvx
