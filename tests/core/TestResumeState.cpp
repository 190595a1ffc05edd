#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "job/Job.h"
#include "job/ResumeState.h"

using namespace kobarin;

namespace {

ResumeState Sample() {
    ResumeState s;
    s.jobKey = "abc123";
    s.pageSize = 100;
    s.appIdIndex = 2;
    s.entry = 7;
    s.slices = {ResumeSlice{true, 0, 4999, 101, 100, false},
                ResumeSlice{true, 5000, 99999999, 1, 0, true}};
    s.hitTotal = 2400;
    s.hitCount = 100;
    s.totalKnown = true;
    s.capped = true;
    s.rowsWritten = 612;
    s.imagesSaved = 3;
    s.imagesNotWritten = 1;
    s.failedGenres = 2;
    s.cappedGenres = 1;
    s.csvBytes = 123456789012;
    s.codes = {"plain", "with space", "line\nbreak", "100%", "日本語", ""};
    return s;
}

JobSpec Job(const QString& csv) {
    JobSpec job;
    job.csvPath = csv;
    job.conditions.word = "bag";
    job.genres = {GenreEntry{5, "41952", "食品 > 非常用食品"}, GenreEntry{9, "37019", "x"}};
    job.options.maxHits = JobOptions::kAllHits;
    return job;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(ResumeState, RoundTripsEveryValue) {
    const ResumeState s = Sample();
    const auto back = ParseResumeState(FormatResumeState(s));
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(back.value(), s);
}

TEST(ResumeState, ACutOrAlteredRecordIsNotTakenForAWholeOne) {
    const QByteArray whole = FormatResumeState(Sample());
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(ParseResumeState(whole.left(cut))) << "cut at " << cut;
    }
    for (const char* bad : {"Entry=x", "Slice=1 2 3 4 5", "Unknown=1", "CsvBytes=-5"}) {
        QByteArray altered = whole;
        altered.replace("End\n", QByteArray(bad) + "\nEnd\n");
        EXPECT_FALSE(ParseResumeState(altered)) << bad;
    }
}

TEST(ResumeState, TheJobKeyChangesWithWhatDecidesTheRows) {
    const JobSpec base = Job("/tmp/a.csv");
    const QString key = JobKey(base);
    JobSpec same = base;
    same.csvPath = "/elsewhere/b.csv";
    same.saveImages = true;
    same.requestPauseMs = 5;
    EXPECT_EQ(JobKey(same), key);

    std::vector<std::function<void(JobSpec&)>> changes = {
        [](JobSpec& j) { j.conditions.word = "bags"; },
        [](JobSpec& j) { j.conditions.sort = 1; },
        [](JobSpec& j) { j.conditions.price2 = "100"; },
        [](JobSpec& j) { j.genres.removeLast(); },
        [](JobSpec& j) { j.genres[1].genreId = "37020"; },
        [](JobSpec& j) { j.allGenres = true; },
        [](JobSpec& j) { j.options.maxHits = 1000; },
        [](JobSpec& j) { j.options.utf8 = true; },
        [](JobSpec& j) { j.options.skipDuplicates = true; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        JobSpec other = base;
        changes[i](other);
        EXPECT_NE(JobKey(other), key) << "change " << i;
    }
}

TEST(ResumeState, OnlyTheSameJobWithItsWholeCsvMayGoOn) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("out.csv");
    JobSpec job = Job(csv);
    ResumeState s = Sample();
    s.jobKey = JobKey(job);
    s.csvBytes = 10;

    EXPECT_FALSE(ResumableState(job)) << "no record";
    ASSERT_TRUE(SaveResumeState(ResumePathFor(csv), s));
    EXPECT_TRUE(QFile::exists(csv + ".resume"));

    WriteFile(csv, "123456789");
    EXPECT_FALSE(ResumableState(job)) << "a CSV shorter than the record";

    WriteFile(csv, "1234567890partial row");
    const auto state = ResumableState(job);
    ASSERT_TRUE(state) << state.error().toStdString();
    ASSERT_TRUE(TrimCsvToState(csv, state.value()));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "1234567890");

    JobSpec other = job;
    other.conditions.word = "cup";
    const auto refused = ResumableState(other);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("別の条件やジャンル")));
}
