/*
 * Catches any exception that escapes event delivery, shows it in a message box and ends the
 * program in order. notify passes each event through DeliverGuarded once setDialogs has been
 * called. The first escape sets m_ending and calls exit(0). From then on, deliveries are still
 * made, but a further exception is swallowed rather than shown, so only the first error reaches
 * the user.
 */
#include "GuardedApplication.h"

#include <exception>

#include "Dialogs.h"

namespace kobarin {

bool DeliverGuarded(const std::function<bool()>& deliver, Dialogs& dialogs,
                    const std::function<void()>& onEscaped) {
    QString message;
    try {
        return deliver();
    } catch (const std::exception& e) {
        // what() is read as local 8-bit text; when it is empty, the general message below is used.
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (message.isEmpty()) {
        message = QStringLiteral("予期しないエラーが発生しました。");
    }
    dialogs.messageBox(nullptr, message, QStringLiteral("Kobarin"), kErrorNotice);
    onEscaped();
    return false;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // With no dialogs set yet, or once ending, an escaping exception is swallowed and the event
    // counts as unhandled.
    if (m_dialogs == nullptr || m_ending) {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            return false;  // already ending: the first exception has been shown
        }
    }
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, *m_dialogs,
                          [this] {
                              // Set before exit(0), so events still delivered while the loop winds
                              // down take the unguarded branch above.
                              m_ending = true;
                              exit(0);
                          });
}

}  // namespace kobarin
