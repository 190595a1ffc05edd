// What recording a job's progress writes per page: after every page of 100 listings (duplicates
// dropped, so every code goes to the record's log) the worker saves its record. Prints, at the
// page that brings the job to each row count, the bytes that save wrote: the whole record and
// the page's log lines. Usage: kobarin_bench_resume ROWS...
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "job/ResumeState.h"

using namespace kobarin;

namespace {

constexpr int kPageRows = 100;
constexpr qint64 kRowBytes = 950;  // a Shift-JIS row of the stand-in's listings, about

}  // namespace

int main(int argc, char** argv) {
    for (int arg = 1; arg < argc; ++arg) {
        const int rows = std::atoi(argv[arg]);
        QTemporaryDir dir;
        ResumeRecorder recorder(dir.filePath(QStringLiteral("job.csv")));
        if (!recorder.begin(nullptr)) {
            return 1;
        }
        ResumeState state;
        state.jobKey = QString(64, u'0');
        state.pageSize = kPageRows;
        state.totalKnown = true;
        state.csvBytes = 411;
        for (int written = 0; written < rows; written += kPageRows) {
            for (int i = written; i < written + kPageRows; ++i) {
                // Codes of one length, as a store's are.
                recorder.addLogLine(CodeLogLine(QStringLiteral("store%1:item-%2")
                                                    .arg(i % 97, 2, 10, QLatin1Char('0'))
                                                    .arg(i, 7, 10, QLatin1Char('0'))));
            }
            state.slices = {ResumeSlice{true, 1000 + written, 99999999, 1, 0, false}};
            state.hitTotal = rows;
            state.hitCount = written + kPageRows;
            state.rowsWritten = written + kPageRows;
            state.csvBytes += kPageRows * kRowBytes;
            state.csvTailLength = kRowBytes;
            state.csvTailHash = CsvTailHash(QByteArray::number(written));
            if (!recorder.save(state)) {
                return 1;
            }
        }
        const qint64 record = recorder.lastRecord().size();
        std::printf("%d rows: the last page's save wrote %lld bytes (record %lld, log %lld)\n",
                    rows, recorder.lastSaveBytes(), record, recorder.lastSaveBytes() - record);
    }
    return 0;
}
