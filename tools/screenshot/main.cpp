// Drives the real window under an X server for the pictures in docs/. Usage:
//   kobarin-screenshot SCENARIO SETTINGS OUTDIR
// SETTINGS ticks the genres and points [Api] at a stand-in; the CSV goes beside it.
// SCENARIO is one of:
//   job      the save dialog of a job's start, then the job's moving progress bar
//   genres   a job of two genres caught in the second one
//   resume   a job stopped with キャンセル, then started again into the same file
//   options  the options dialog
//   refresh  the genre refresh dialog under way, with the time left
//   history  the 履歴 dialog on the history SETTINGS names, its most eventful listing selected
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "GenreRefreshDialog.h"
#include "HistoryDialog.h"
#include "OptionsDialog.h"
#include "PriceChart.h"
#include "QtDialogs.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"
#include "platform/HintStyle.h"
#include "platform/Translations.h"

namespace {

// One step of a scenario: once ready() holds, act() runs.
struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
};

// Runs the steps in order, checking every tenth of a second. A step's act() may open a modal
// dialog and so not return for a while: it runs from a timer of its own, and the checks go on
// inside the dialog's loop (Qt never re-enters a timer that is still running).
void Run(std::vector<Step> steps) {
    struct Script {
        std::vector<Step> steps;
        std::size_t next = 0;
        QElapsedTimer waiting;
    };
    auto script = std::make_shared<Script>(Script{std::move(steps), 0, {}});
    script->waiting.start();
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [script] {
        if (script->next == script->steps.size()) {
            return;
        }
        const Step& step = script->steps[script->next];
        if (step.ready()) {
            ++script->next;
            script->waiting.start();
            // A moment to paint what just changed before anything is done or grabbed.
            QTimer::singleShot(500, qApp, step.act);
        } else if (script->waiting.elapsed() > 180000) {
            std::fprintf(stderr, "gave up waiting for: %s\n", step.name);
            QApplication::exit(1);
        }
    });
    poll->start(100);
}

// The screen around one window, or around every visible one: the main window and any dialog
// over it.
void Shoot(const QString& path, const QWidget* only = nullptr) {
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && (only == nullptr || w == only)) {
            area |= w->frameGeometry();
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0).copy(area & screen->geometry());
    std::fprintf(stderr, "%s %s\n", shot.save(path) ? "wrote" : "could not write",
                 qPrintable(path));
}

template <typename T>
T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

template <typename T>
T* Child(const QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Selects the listing whose chart tells the most: the most change points, a stretch out of
// stock, a saved picture.
void SelectEventfulListing(kobarin::HistoryDialog* dialog) {
    auto* table = Child<QTableView>(dialog, "tblChanges");
    auto* chart = Child<kobarin::PriceChart>(dialog, "priceChart");
    auto* picture = Child<QLabel>(dialog, "lblPicture");
    QString best;
    qsizetype bestScore = -1;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QString code = table->model()->index(row, 1).data().toString();
        dialog->selectCode(code);
        QSet<qreal> prices;
        for (const QPointF& point : chart->shownPrices()) {
            prices.insert(point.y());
        }
        const qsizetype score = prices.size() * 10 + chart->shownPrices().size() +
                                (chart->shownOutOfStock().isEmpty() ? 0 : 15) +
                                (picture->pixmap().isNull() ? 0 : 5);
        if (score > bestScore) {
            best = code;
            bestScore = score;
        }
    }
    dialog->selectCode(best);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The scenarios fill in Qt's own file dialog, also where the system has one (Windows).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: kobarin-screenshot job|genres|resume|options|refresh|history SETTINGS "
                     "OUTDIR\n");
        return 2;
    }
    const QString scenario = QString::fromLocal8Bit(argv[1]);
    const QString settings = QString::fromLocal8Bit(argv[2]);
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QApplication::setApplicationName(QStringLiteral("Kobarin"));
    QApplication::setStyle(new kobarin::HintStyle(QApplication::style()->name()));
    kobarin::InstallQtTranslations(app, kobarin::QtLanguage::Japanese);

    kobarin::QtDialogs dialogs;
    const kobarin::GenreCatalog& catalog = kobarin::BuiltInGenreCatalog();
    kobarin::TFrmMain window(dialogs, catalog, settings);
    dialogs.refreshGenres = [&](QWidget* parent) {
        kobarin::ShowGenreRefreshDialog(parent, dialogs, settings, catalog);
    };
    window.show();

    auto* start = Child<QPushButton>(&window, "btnAction");
    auto* cancel = Child<QPushButton>(&window, "btnCancel");
    auto* bar = Child<QProgressBar>(&window, "prgBar");
    auto picture = [&out](const char* name) { return out.filePath(QString::fromLatin1(name)); };
    // The bar at least at this share of the whole job.
    auto barAt = [bar](double share) { return bar->value() >= bar->maximum() * share; };
    const Step shown{"the window", [&window] { return window.isVisible(); }, [] {}};
    const Step startJob{"the job's start", [start] { return start->isEnabled(); },
                        [start] { start->click(); }};
    auto saveAs = [&settings] {
        auto* dialog = Modal<QFileDialog>();
        const QString csv = QFileInfo(settings).dir().filePath(QStringLiteral("shot.csv"));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(csv);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    };
    const Step save{"the save dialog", [] { return Modal<QFileDialog>() != nullptr; }, saveAs};
    auto answer = [](QMessageBox::StandardButton button) {
        return [button] { Modal<QMessageBox>()->button(button)->click(); };
    };
    // The last picture ends the run.
    auto last = [&picture](const char* name, auto window) {
        return [&picture, name, window] {
            Shoot(picture(name), window());
            QApplication::exit(0);
        };
    };
    auto everything = [] { return static_cast<QWidget*>(nullptr); };

    std::vector<Step> steps;
    if (scenario == QLatin1String("job")) {
        steps = {shown,
                 startJob,
                 {"the save dialog", [] { return Modal<QFileDialog>() != nullptr; },
                  [&] {
                      Shoot(picture("window-save.png"));
                      saveAs();
                  }},
                 {"the bar under way", [&] { return barAt(0.4); },
                  last("window-progress.png", everything)}};
    } else if (scenario == QLatin1String("genres")) {
        // The second genre a few pages in: the bar past the middle, its count in the status.
        steps = {shown,
                 startJob,
                 save,
                 {"the second genre", [&] { return barAt(0.62); },
                  last("window-progress-genres.png", everything)}};
    } else if (scenario == QLatin1String("resume")) {
        steps = {
            shown,
            startJob,
            save,
            {"a few pages", [&] { return barAt(0.2); }, [cancel] { cancel->click(); }},
            {"the stop question", [] { return Modal<QMessageBox>() != nullptr; },
             answer(QMessageBox::Yes)},
            {"the job's stop",
             [start] { return start->isEnabled() && QApplication::activeModalWidget() == nullptr; },
             [start] { start->click(); }},
            save,
            {"the resume question", [] { return Modal<QMessageBox>() != nullptr; },
             last("window-resume.png", everything)}};
    } else if (scenario == QLatin1String("options")) {
        steps = {shown,
                 {"the ≡ button", [] { return true; },
                  [&window] { Child<QToolButton>(&window, "spbOptions")->click(); }},
                 {"the options", [] { return Modal<kobarin::OptionsDialog>() != nullptr; },
                  last("window-options.png", Modal<kobarin::OptionsDialog>)}};
    } else if (scenario == QLatin1String("refresh")) {
        steps = {
            shown,
            {"the ≡ button", [] { return true; },
             [&window] { Child<QToolButton>(&window, "spbOptions")->click(); }},
            {"the options", [] { return Modal<kobarin::OptionsDialog>() != nullptr; },
             [] {
                 Child<QPushButton>(Modal<kobarin::OptionsDialog>(), "btnRefreshGenres")->click();
             }},
            {"the refresh dialog", [] { return Modal<kobarin::GenreRefreshDialog>() != nullptr; },
             [] {
                 Child<QPushButton>(Modal<kobarin::GenreRefreshDialog>(), "btnRefreshStart")
                     ->click();
             }},
            {"the time left",  // ten requests in: the pace is known and the bar has moved
             [] {
                 auto* dialog = Modal<kobarin::GenreRefreshDialog>();
                 return dialog != nullptr &&
                        Child<QProgressBar>(dialog, "prgRefresh")->value() >= 10 &&
                        Child<QLabel>(dialog, "lblRefreshStatus")->text().contains(u"残り");
             },
             last("genre-refresh.png", Modal<kobarin::GenreRefreshDialog>)}};
    } else if (scenario == QLatin1String("history")) {
        steps = {
            shown,
            {"the ≡ button", [] { return true; },
             [&window] { Child<QToolButton>(&window, "spbOptions")->click(); }},
            {"the options", [] { return Modal<kobarin::OptionsDialog>() != nullptr; },
             [] { Child<QPushButton>(Modal<kobarin::OptionsDialog>(), "btnHistory")->click(); }},
            {"the history", [] { return Modal<kobarin::HistoryDialog>() != nullptr; },
             [] { SelectEventfulListing(Modal<kobarin::HistoryDialog>()); }},
            {"its listing", [] { return true; },
             last("window-history.png", Modal<kobarin::HistoryDialog>)}};
    } else {
        std::fprintf(stderr, "unknown scenario: %s\n", argv[1]);
        return 2;
    }
    Run(std::move(steps));
    return QApplication::exec();
}
