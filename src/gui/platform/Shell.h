#pragma once

#include <QString>

class QWidget;

namespace kobarin {

// Opens the file with the program the system associates with its type. False when none
// took it.
bool OpenWithShell(const QString& path);

// The system's question sound.
void QuestionSound();

// Draws the user's eye to the window's taskbar button until the window is in front.
void FlashTaskbarButton(QWidget* window);

}  // namespace kobarin
