#pragma once

#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

namespace ovra::ui {

// The toolkit's choice chip in the theme's colours: 32 high, radius 8, a 1 px `border`
// outline; selected it is filled `brandBg` with a leading check and its label in `brandFg`.
// Tapping calls clicked(); the owner decides what is selected.
// Reached from the keyboard it wears the focus ring. Where its row has not room for the whole
// label (a broker's long name in a phone's form) it narrows and elides the label.
class ChoiceChip : public InkButton<> {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& label, bool selected = false, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool showsFocus() const { return showsKeyboardFocus(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Makes `chips` (the choices of one question) a single stop of the Tab chain, as a
    // segmented control is: Tab reaches the selected chip (the first while none is), the arrow
    // keys move among them, Space or Enter chooses.
    static void groupForTab(const QList<ChoiceChip*>& chips);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_selected;
    QPointer<QObject> m_group; // the group it is a Tab stop of, if any
};

} // namespace ovra::ui
