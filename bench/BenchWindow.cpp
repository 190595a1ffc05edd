// The window's figures: checking and unchecking all 3,825 genres through the master box,
// median of 21 runs in milliseconds, with the view repainted each time.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "QtDialogs.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kobarin::QtDialogs dialogs;
    QTemporaryDir dir;
    kobarin::TFrmMain window(dialogs, kobarin::BuiltInGenreCatalog(), dir.filePath("kbr.ini"));
    window.show();
    QApplication::processEvents();
    auto* master = window.findChild<QCheckBox*>("chkItem");
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        master->setChecked(!master->isChecked());
        window.repaint();
        QApplication::processEvents();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("check-all median ms: %.2f\n", ms[ms.size() / 2]);
    return 0;
}
