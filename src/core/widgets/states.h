#pragma once

// The states of a page that loads from the server: pulsing placeholder rows while loading,
// an error with a retry, an empty list.

#include "core/theme/app_context.h"

#include <exception>
#include <functional>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace ovra::ui {

class Button;
class FeaturedIcon;
class RichLabel;

// What an error shows: its code and its French message.
struct ShownError {
    QString code;
    QString message;
};
// The code and message of any caught failure, converted to the REST client's error.
ShownError describeError(std::exception_ptr error);

// A block of `surfaceMuted` whose opacity runs 0.45 → 1 → 0.45 (1100 ms each way) while it is
// shown. All blocks follow one clock, so blocks shown together pulse in step, and only the
// blocks themselves are repainted.
class Skeleton : public ThemedWidget {
    Q_OBJECT
public:
    explicit Skeleton(qreal height, qreal width = -1, qreal radius = 6, QWidget* parent = nullptr);
    ~Skeleton() override;
    // The opacity of every block at this moment.
    static qreal pulseOpacity();
    static bool isPulsing();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    qreal m_height;
    qreal m_width;
    qreal m_radius;
};

// `count` placeholder rows: a 40 square, two lines of text and a trailing figure.
class LoadingRows : public ThemedWidget {
    Q_OBJECT
public:
    explicit LoadingRows(int count = 4, QWidget* parent = nullptr);
    int count() const { return m_count; }

private:
    int m_count;
};

// The neutral placeholder: icon tile, title, optional message and action, centred and at most
// 380 wide, with `padding` above and below.
class EmptyState : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        char16_t icon = 0;
        QString title = {};
        QString message = {};
        QWidget* action = nullptr;
        int padding = 24;
    };
    explicit EmptyState(Params params, QWidget* parent = nullptr);
    RichLabel* titleLabel() const { return m_title; }
    RichLabel* messageLabel() const { return m_message; }
    FeaturedIcon* iconTile() const { return m_icon; }
    QWidget* action() const { return m_action; }

private:
    FeaturedIcon* m_icon;
    RichLabel* m_title;
    RichLabel* m_message = nullptr;
    QWidget* m_action;
};

// The placeholder for a failure: "Connexion impossible" for a network failure, "Une erreur
// est survenue" for any other, the error's message, and "Réessayer" when a retry is given.
class ErrorState : public EmptyState {
    Q_OBJECT
public:
    explicit ErrorState(std::exception_ptr error, std::function<void()> onRetry = {},
                        QWidget* parent = nullptr);
    Button* retryButton() const;
};

// What a section that reads from the server shows while its value is not at hand: its failure
// with a retry, or rows pulsing while it loads (flush with the panel's edges, as a table's are).
QWidget* errorPanel(std::exception_ptr error, std::function<void()> onRetry);
QWidget* loadingPanel(int rows = 4);

} // namespace ovra::ui
