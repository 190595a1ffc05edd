// Drives the real window under an X server for the pictures in docs/: the Japanese save dialog
// of a job's start, then the job's moving progress bar. Usage:
//   kobarin-screenshot SETTINGS OUTDIR
// SETTINGS ticks one genre and points [Api] at a stand-in; the CSV goes beside it.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "QtDialogs.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"
#include "platform/HintStyle.h"
#include "platform/Translations.h"

namespace {

// The screen around every visible window: the main window and any dialog over it.
void Shoot(const QString& path) {
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            area |= w->frameGeometry();
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0).copy(area & screen->geometry());
    std::fprintf(stderr, "%s %s\n", shot.save(path) ? "wrote" : "could not write",
                 qPrintable(path));
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kobarin-screenshot SETTINGS OUTDIR\n");
        return 2;
    }
    const QString settings = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QApplication::setApplicationName(QStringLiteral("Kobarin"));
    QApplication::setStyle(new kobarin::HintStyle(QApplication::style()->name()));
    kobarin::InstallQtTranslations(app, kobarin::QtLanguage::Japanese);

    kobarin::QtDialogs dialogs;
    kobarin::TFrmMain window(dialogs, kobarin::BuiltInGenreCatalog(), settings);
    window.show();

    QTimer::singleShot(1000, &window, [&window] {
        window.findChild<QPushButton*>(QStringLiteral("btnAction"))->click();
    });
    // The timers below fire inside the save dialog's own loop.
    QTimer::singleShot(2500, &window, [&out, &settings] {
        Shoot(out.filePath(QStringLiteral("window-save.png")));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QApplication::exit(1);
            return;
        }
        const QString csv = QFileInfo(settings).dir().filePath(QStringLiteral("shot.csv"));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(csv);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });
    QTimer::singleShot(13000, &window, [&out] {
        Shoot(out.filePath(QStringLiteral("window-progress.png")));
        QApplication::exit(0);
    });
    return QApplication::exec();
}
