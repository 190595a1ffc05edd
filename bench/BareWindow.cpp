// The yardstick for the window's start: a bare Qt window that shows itself and ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(603, 479);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);  // right after it is shown
    return QApplication::exec();
}
