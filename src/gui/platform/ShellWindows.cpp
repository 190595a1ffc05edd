#include <QDir>
#include <QWidget>

#include "platform/Shell.h"

#include <windows.h>

namespace kobarin {

bool OpenWithShell(const QString& path) {
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;  // smaller values are the documented error codes
}

void QuestionSound() {
    MessageBeep(MB_ICONQUESTION);
}

// All of the button and caption, until the window comes to the front; 30 times, 700 ms apart.
void FlashTaskbarButton(QWidget* window) {
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = reinterpret_cast<HWND>(window->window()->winId());
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    info.uCount = 30;
    info.dwTimeout = 700;
    FlashWindowEx(&info);
}

}  // namespace kobarin
