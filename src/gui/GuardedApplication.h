#pragma once

#include <QApplication>
#include <functional>

namespace kobarin {

class Dialogs;

// Runs deliver. An exception it lets out is shown through dialogs (caption "Kobarin", its
// message, or a general one for an exception without a message) and then onEscaped runs.
// Gives what deliver gave, or false.
bool DeliverGuarded(const std::function<bool()>& deliver, Dialogs& dialogs,
                    const std::function<void()>& onEscaped);

// The window's application. An exception that escapes an event handler would otherwise end
// the program without a word: it is shown in a message box, and the program ends with exit
// code 0, as after the window's own end.
class GuardedApplication final : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    void setDialogs(Dialogs* dialogs) { m_dialogs = dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Dialogs* m_dialogs = nullptr;
    bool m_ending = false;
};

}  // namespace kobarin
