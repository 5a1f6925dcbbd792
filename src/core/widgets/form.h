#pragma once

// Form controls: the labelled field, the segmented picker and the large choice row.

#include "core/theme/app_context.h"

#include <functional>
#include <optional>
#include <utility>

#include <QList>
#include <QVariantAnimation>

class QHBoxLayout;
class QVBoxLayout;

namespace ovra::ui {

class Ink;
class RichLabel;

// A label (with "  facultatif" for an optional field), a gap of 6, the input and an optional
// help line.
class Field : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString label = {};
        QString help = {};
        bool optional = false;
        QWidget* child = nullptr;
    };
    explicit Field(Params params, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }
    QWidget* labelRow() const;
    RichLabel* helpLabel() const { return m_help; }
    void setHelp(const QString& help);
    // The label row as read: the label, then "  facultatif" when optional.
    QString labelText() const;

private:
    class FieldLabel* m_label;
    QWidget* m_child;
    RichLabel* m_help = nullptr;
    QVBoxLayout* m_col;
};

// A few exclusive options in one bordered frame. A tap on a segment selects it and reports its
// index, also when it is already selected. From the keyboard, the arrows move between segments
// and Space or Enter taps the one they are on.
class SegmentedBase : public ThemedWidget {
    Q_OBJECT
public:
    explicit SegmentedBase(QStringList labels, int selected, bool expand,
                           QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    QStringList labels() const { return m_labels; }
    // New texts for the same segments.
    void setLabels(const QStringList& labels);
    QRect segmentRect(int index) const;
    // The segment the keyboard is on.
    int focusIndex() const { return m_focus; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    qreal segmentHeight() const;
    std::vector<qreal> naturalWidths() const;
    int indexAt(const QPoint& pos) const;
    void tap(int index);
    QStringList m_labels;
    int m_selected;
    bool m_expand;
    int m_hover = -1;
    int m_pressed = -1;
    int m_focus = 0;
    bool m_keyboardFocus = false;
    Ink* m_ink;
};

// The segmented picker over (value, label) pairs. No segment is highlighted when `value`
// matches none.
template <class T>
class Segmented : public SegmentedBase {
public:
    struct Params {
        QList<std::pair<T, QString>> options;
        std::optional<T> value = std::nullopt;
        std::function<void(const T&)> onChanged = {};
        bool expand = false;
    };
    explicit Segmented(Params params, QWidget* parent = nullptr)
        : SegmentedBase(labelsOf(params.options), indexOf(params.options, params.value),
                        params.expand, parent)
        , m_options(std::move(params.options))
        , m_onChanged(std::move(params.onChanged)) {
        QObject::connect(this, &SegmentedBase::tapped, this, [this](int i) {
            if (m_onChanged && i >= 0 && i < m_options.size())
                m_onChanged(m_options[i].first);
        });
    }
    void setValue(const std::optional<T>& value) { setSelectedIndex(indexOf(m_options, value)); }

private:
    static QStringList labelsOf(const QList<std::pair<T, QString>>& options) {
        QStringList out;
        for (const auto& o : options)
            out.append(o.second);
        return out;
    }
    static int indexOf(const QList<std::pair<T, QString>>& options, const std::optional<T>& v) {
        if (!v)
            return -1;
        for (int i = 0; i < options.size(); ++i)
            if (options[i].first == *v)
                return i;
        return -1;
    }
    QList<std::pair<T, QString>> m_options;
    std::function<void(const T&)> m_onChanged;
};

// A large selectable row: title and subtitle, an optional trailing figure, a radio mark.
// Without a tap it cannot be chosen and is drawn at half opacity unless selected. A
// tappable row takes the focus (Tab) and is chosen with Space or Enter; Enter on the row
// already chosen runs `onSubmit` (the form's own action: add, confirm) when there is one.
class ChoiceRow : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        bool selected = false;
        QString title = {};
        QString subtitle = {};
        QString trailing = {};
        std::function<void()> onTap = {};
        std::function<void()> onSubmit = {};
    };
    explicit ChoiceRow(Params params, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isTappable() const { return bool(m_onTap); }
    // 1, or 0.5 when neither tappable nor selected.
    qreal contentOpacity() const;
    RichLabel* titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void themeChanged() override;

private:
    void restyle();
    bool m_selected;
    std::function<void()> m_onTap;
    std::function<void()> m_onSubmit;
    RichLabel* m_title;
    RichLabel* m_subtitle = nullptr;
    RichLabel* m_trailing = nullptr;
    QHBoxLayout* m_row;
    Ink* m_ink;
    QVariantAnimation m_mark;
    qreal m_markPos; // 0 unselected … 1 selected
    bool m_keyboardFocus = false;
};

} // namespace ovra::ui
