#pragma once

class QWidget;

namespace kobarin {

// Progress on the application's taskbar button: ITaskbarList3 on Windows, the Unity launcher
// entry over the D-Bus session bus on Linux. Without a way to show it every call does nothing.
class TaskbarProgress final {
public:
    enum class State { None, Normal };

    TaskbarProgress() = default;
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // True when progress can be shown on the button of the given window.
    bool initialize(QWidget* window);
    void setValue(int completed, int total);
    void setState(State state);

private:
    bool m_ready = false;
#ifdef Q_OS_WIN
    QWidget* m_window = nullptr;
    void* m_taskbarList = nullptr;
#else
    void send(double progress, bool visible);
    double m_progress = 0.0;
#endif
};

}  // namespace kobarin
