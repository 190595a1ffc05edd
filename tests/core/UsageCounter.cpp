// Another program counting requests into a usage file: usage_counter FILE ID COUNT.
#include <QCoreApplication>

#include "search/AppIdUsage.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        return 2;
    }
    kobarin::AppIdUsage usage(QString::fromLocal8Bit(argv[1]));
    const QString id = QString::fromLocal8Bit(argv[2]);
    for (int i = QByteArray(argv[3]).toInt(); i > 0; --i) {
        usage.add(id);
    }
    return 0;
}
