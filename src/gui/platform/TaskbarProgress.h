#pragma once

namespace kobarin {

// Progress on the application's taskbar button: the Unity launcher entry over the D-Bus
// session bus on Linux. Without a way to show it every call does nothing.
class TaskbarProgress final {
public:
    enum class State { None, Normal };

    // True when progress can be shown.
    bool initialize();
    void setValue(int completed, int total);
    void setState(State state);

private:
    void send(double progress, bool visible);

    bool m_ready = false;
    double m_progress = 0.0;
};

}  // namespace kobarin
