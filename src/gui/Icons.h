#pragma once

#include <QIcon>
#include <QPixmap>

namespace kobarin {

QPixmap QuestionMarkPixmap();  // 16 × 16: orange question mark in a white circle
QIcon ApplicationIcon();

}  // namespace kobarin
