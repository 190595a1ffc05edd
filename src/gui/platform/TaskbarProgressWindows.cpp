/*
 * Shows progress on a window's taskbar button through the shell's ITaskbarList3. setValue and
 * setState do nothing until initialize succeeds, and the destructor releases the list.
 */
#include <QWidget>

#include "platform/TaskbarProgress.h"

#include <shobjidl.h>
#include <windows.h>

namespace kobarin {
namespace {

ITaskbarList3* List(void* p) {
    return static_cast<ITaskbarList3*>(p);
}

}  // namespace

TaskbarProgress::~TaskbarProgress() {
    if (m_taskbarList != nullptr) {
        List(m_taskbarList)->Release();
    }
}

// The shell's taskbar list (Windows 7 and later); the COM apartment is Qt's, on this thread.
bool TaskbarProgress::initialize(QWidget* window) {
    // Its native handle is taken on every later call, so the window must still exist then.
    m_window = window;
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list)))) {
        return false;
    }
    // A list whose HrInit fails is released, and m_ready stays false.
    if (FAILED(list->HrInit())) {
        list->Release();
        return false;
    }
    m_taskbarList = list;
    m_ready = true;
    return true;
}

void TaskbarProgress::setValue(int completed, int total) {
    if (!m_ready) {
        return;
    }
    const auto window = reinterpret_cast<HWND>(m_window->winId());
    // A negative count becomes 0 and a total under 1 becomes 1, so 5 of 0 is sent as 5 of 1.
    List(m_taskbarList)
        ->SetProgressValue(window, static_cast<ULONGLONG>(qMax(0, completed)),
                           static_cast<ULONGLONG>(qMax(1, total)));
}

void TaskbarProgress::setState(State state) {
    if (!m_ready) {
        return;
    }
    const auto window = reinterpret_cast<HWND>(m_window->winId());
    List(m_taskbarList)
        ->SetProgressState(window, state == State::None ? TBPF_NOPROGRESS : TBPF_NORMAL);
}

}  // namespace kobarin
