#pragma once

#include <QProxyStyle>

namespace kobarin {

// Hints show as soon as the mouse rests on a control (the widgets set how long they stay).
class HintStyle final : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

}  // namespace kobarin
