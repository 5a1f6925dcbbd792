#pragma once

#include "core/theme/app_context.h"
#include "core/theme/text_look.h"

#include <QAbstractButton>
#include <QStringList>

namespace ovra::ui {

class PopupMenu;

// A drop-down choice: shows the chosen entry and opens a popup menu of all entries. The
// `field` look matches the text fields; the `compact` look is the small 32 px box of the
// paginator (1 px `border`, radius 8, no underline).
class DropDown : public Themed<QAbstractButton> {
    Q_OBJECT
public:
    enum class Look { field, compact };
    explicit DropDown(Look look = Look::field, QWidget* parent = nullptr);

    void setItems(const QStringList& labels);
    QStringList items() const { return m_items; }
    // -1 shows no entry (or the hint).
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    void setHint(const QString& hint);
    // An icon before the shown entry (a station filter's pin).
    void setPrefixIcon(char16_t icon);
    void setTextLook(const TextLook& look);
    PopupMenu* menu() const { return m_menu; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user chose an entry (also the one already shown).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void openMenu();
    TextStyle textStyle() const;

    Look m_kind;
    QStringList m_items;
    int m_current = -1;
    QString m_hint;
    char16_t m_prefix = 0;
    TextLook m_text;
    bool m_hover = false;
    PopupMenu* m_menu;
};

} // namespace ovra::ui
