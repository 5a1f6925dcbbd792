#pragma once

#include "core/theme/app_context.h"

#include <QAbstractButton>

namespace ovra::ui {

class Ink;

// The toolkit's choice chip in the theme's colours: 32 high, radius 8, a 1 px `border`
// outline; selected it is filled `brandBg` with a leading check and its label in `brandFg`.
// Tapping calls clicked(); the owner decides what is selected.
class ChoiceChip : public Themed<QAbstractButton> {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& label, bool selected = false, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_selected;
    Ink* m_ink;
};

} // namespace ovra::ui
