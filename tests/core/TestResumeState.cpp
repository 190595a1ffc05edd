#include <gtest/gtest.h>

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include "job/Job.h"
#include "job/ResumeState.h"
#include "job/StartChecks.h"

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
    s.csvTailLength = 320;
    s.csvTailHash = CsvTailHash("a row");
    s.logBytes = 4096;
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

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    // Neither the images (not in the CSV; their folder may change between runs) nor the
    // listings a request (the record keeps the size the job goes on with) change its bytes.
    same.saveImages = true;
    same.imageDir = "/elsewhere/img";
    same.options.pageSize = 50;
    same.options.parallelIds = 3;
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
        [](JobSpec& j) { j.options.csvFormulaGuard = true; },
        [](JobSpec& j) { j.csvPath = "/tmp/a.xlsx"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        JobSpec other = base;
        changes[i](other);
        EXPECT_NE(JobKey(other), key) << "change " << i;
    }
}

TEST(ResumeState, OnlyTheSameJobWithItsWholeCsvAndLogMayGoOn) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("out.csv");
    JobSpec job = Job(csv);
    ResumeState s = Sample();
    s.jobKey = JobKey(job);
    s.csvBytes = 10;
    s.csvTailLength = 4;
    s.csvTailHash = CsvTailHash("7890");
    s.logBytes = 0;

    EXPECT_FALSE(ResumableState(job)) << "no record";
    ASSERT_TRUE(SaveResumeState(ResumePathFor(csv), s));
    EXPECT_TRUE(QFile::exists(csv + ".resume"));

    WriteFile(csv, "123456789");
    EXPECT_FALSE(ResumableState(job)) << "a CSV shorter than the record";

    WriteFile(csv, "1234567890partial row");
    const auto state = ResumableState(job);
    ASSERT_TRUE(state) << state.error().toStdString();
    ASSERT_TRUE(TrimCsvToState(csv, state.value()));
    EXPECT_EQ(ReadFile(csv), "1234567890");

    // A CSV edited since: cutting it at the recorded length would cut a row in two.
    for (const QByteArray edited : {"123456X890", "12345\"67890\"\r\n"}) {
        WriteFile(csv, edited);
        const auto changed = ResumableState(job);
        ASSERT_FALSE(changed) << edited.constData();
        EXPECT_TRUE(changed.error().contains(QStringLiteral("変更されている")));
    }
    WriteFile(csv, "1234567890");

    // A record counting more of the log than there is.
    s.logBytes = 8;
    ASSERT_TRUE(SaveResumeState(ResumePathFor(csv), s));
    WriteFile(ResumeLogPathFor(csv), "C a\nC b");
    EXPECT_FALSE(ResumableState(job)) << "the log's last line cut short";
    WriteFile(ResumeLogPathFor(csv), "C a\nF 1\nC c\n");
    const auto withLog = ResumableState(job);
    ASSERT_TRUE(withLog) << withLog.error().toStdString();
    EXPECT_EQ(withLog.value().codes, QStringList{"a"});
    EXPECT_EQ(withLog.value().failedEntries, QList<int>{1});

    JobSpec other = job;
    other.conditions.word = "cup";
    const auto refused = ResumableState(other);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("別の条件やジャンル")));

    // A record of an older version (codes in it, a narrower key) is refused as such.
    WriteFile(ResumePathFor(csv), "KobarinResume 1\nJob=" + s.jobKey.toLatin1() +
                                      "\nEntry=1\nCsvBytes=10\nCode=a\nEnd\n");
    const auto older = ResumableState(job);
    ASSERT_FALSE(older);
    EXPECT_TRUE(older.error().contains(QStringLiteral("以前の版"))) << older.error().toStdString();
}

// After every page the record is saved: what that writes must not grow with the rows and
// codes written so far, only with what the page added.
TEST(ResumeState, ASaveWritesThePagesCodesAndARecordThatDoesNotGrowWithTheJob) {
    ResumeState small = Sample();
    ResumeState large = Sample();
    for (int i = 0; i < 20000; ++i) {
        large.codes.append(QStringLiteral("store:item-%1").arg(i));
        large.failedEntries.append(i);
    }
    EXPECT_EQ(FormatResumeState(large), FormatResumeState(small));

    QTemporaryDir dir;
    const QString csv = dir.filePath("out.csv");
    ResumeRecorder recorder(csv);
    ResumeState s = Sample();
    s.logBytes = 0;
    ASSERT_TRUE(recorder.begin(nullptr));
    recorder.addLogLine(CodeLogLine("a b%"));
    recorder.addLogLine(FailedLogLine(3));
    ASSERT_TRUE(recorder.save(s));
    const QByteArray page1 = CodeLogLine("a b%") + FailedLogLine(3);
    EXPECT_EQ(s.logBytes, page1.size());
    EXPECT_EQ(recorder.lastSaveBytes(), page1.size() + FormatResumeState(s).size());
    ASSERT_TRUE(recorder.save(s));
    EXPECT_EQ(recorder.lastSaveBytes(), FormatResumeState(s).size()) << "nothing new: the record";

    // A kill -9 after lines the record does not count, the last one cut short.
    QFile log(ResumeLogPathFor(csv));
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("C later\nC cu");
    log.close();
    ResumeState read = ParseResumeState(ReadFile(ResumePathFor(csv))).value();
    ASSERT_TRUE(ReadResumeLog(ReadFile(ResumeLogPathFor(csv)), read));
    EXPECT_EQ(read.codes, QStringList{"a b%"});
    EXPECT_EQ(read.failedEntries, QList<int>{3});

    // Going on makes the log whole again before its next line.
    ResumeRecorder next(csv);
    ASSERT_TRUE(next.begin(&read));
    next.addLogLine(CodeLogLine("c"));
    ASSERT_TRUE(next.save(read));
    EXPECT_EQ(ReadFile(ResumeLogPathFor(csv)), page1 + CodeLogLine("c"));
    ASSERT_TRUE(ReadResumeLog(ReadFile(ResumeLogPathFor(csv)), read));
    EXPECT_EQ(read.codes, (QStringList{"a b%", "c"}));
}

// The lock beside the output file: jobs of this program share it (the window's stopped worker
// may still be ending), another holder keeps it, and the last user to let go frees it.
TEST(OutputLock, IsSharedWithinTheProgramKeptFromAnotherAndFreedByItsLastUser) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("out.csv");
    auto first = LockOutput(csv);
    auto second = LockOutput(csv);
    ASSERT_TRUE(first && first.value());
    ASSERT_TRUE(second && second.value());
    QLockFile other(csv + ".lock");
    EXPECT_FALSE(other.tryLock(0));
    first.value().reset();
    EXPECT_FALSE(other.tryLock(0)) << "one user still holds it";
    second.value().reset();
    EXPECT_FALSE(QFile::exists(csv + ".lock"));

    ASSERT_TRUE(other.tryLock(0));
    const auto refused = LockOutput(csv);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("別のKobarin")));
    other.unlock();
    EXPECT_TRUE(LockOutput(csv)) << "free again";
    // Where no file can be made, there is no lock: the file's own error tells the user why.
    const auto none = LockOutput(dir.filePath("missing/out.csv"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none.value(), nullptr);
}
