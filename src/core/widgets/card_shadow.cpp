/*
 * Paints card shadows from the parent widget, with two helper objects found again by object name
 * among a widget's children. A follower on each card watches its moves, size, visibility and
 * parent, and tells the host on the parent which areas to repaint. The host filters the parent's
 * paint event, lets the parent paint and then draws the shadows of its listed cards. Radius, area
 * and opacity travel as dynamic properties on the card, written by attach() and read at each
 * paint.
 */
#include "core/widgets/card_shadow.h"

#include "core/theme/paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVector>

namespace ovra::ui {

namespace {

// Dynamic properties of the card, the only link between attach() and paintShadows(); a name must
// be the same on both sides.
const char* const kRadius = "_ovra_shadow_radius";
const char* const kArea = "_ovra_shadow_area";
const char* const kOpaque = "_ovra_shadow_opaque";

// Lives on a parent widget and paints the shadows of its shadowed children.
class ShadowHost : public QObject {
public:
    explicit ShadowHost(QWidget* parent)
        : QObject(parent)
        , m_parent(parent) {
        setObjectName(QStringLiteral("_ovra_shadow_host"));
        parent->installEventFilter(this);
    }

    // One host serves all cards of a parent. The name is compared first, then dynamic_cast
    // confirms the type, as the class has no Q_OBJECT for qobject_cast.
    static ShadowHost* of(QWidget* parent, bool create) {
        for (QObject* o : parent->children())
            if (o->objectName() == QLatin1String("_ovra_shadow_host"))
                if (auto* h = dynamic_cast<ShadowHost*>(o))
                    return h;
        return create ? new ShadowHost(parent) : nullptr;
    }

    // Adding a card twice lists it once, so its shadow is not drawn double.
    void add(QWidget* card) {
        if (!m_cards.contains(card))
            m_cards.append(card);
        touch(card->geometry());
    }
    void remove(QWidget* card) {
        m_cards.removeAll(card);
        touch(card->geometry());
    }

    // The shadow reaches beyond the card, so the card's own rectangle is not enough; the extra 1
    // makes up for the fraction cut off by int().
    void touch(const QRect& r) {
        const int reach = int(kCardShadowReach) + 1;
        m_parent->update(r.adjusted(-reach, -reach, reach, reach));
    }

protected:
    // Sending the event again brings it back to this filter; `m_painting` lets that second pass
    // through to the parent. Returning true then ends the first pass, or the parent would paint
    // again over the shadows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_parent || event->type() != QEvent::Paint || m_painting)
            return false;
        // Let the parent paint first, then lay the shadows over its background; the cards
        // themselves paint after this.
        m_painting = true;
        QCoreApplication::sendEvent(m_parent, event);
        m_painting = false;
        paintShadows(static_cast<QPaintEvent*>(event)->rect());
        return true;
    }

private:
    void paintShadows(const QRect& dirty) {
        QPainter p(m_parent);
        p.setClipRect(dirty);
        // Cards deleted meanwhile have turned into null pointers and are dropped before the loop.
        m_cards.removeAll(nullptr);
        for (const QPointer<QWidget>& card : std::as_const(m_cards)) {
            if (!card || card->isHidden() || card->parentWidget() != m_parent)
                continue;
            const QRect area = card->property(kArea).toRect();
            // The area is in the card's coordinates and is moved into the parent's: (0, 10) in a
            // card at (20, 30) becomes (20, 40). An empty area is not valid and stands for the
            // whole card.
            const QRect g = area.isValid() ? area.translated(card->pos()) : card->geometry();
            const int reach = int(kCardShadowReach) + 1;
            if (!dirty.intersects(g.adjusted(-reach, -reach, reach, reach)))
                continue;
            drawCardShadow(p, QRectF(g), card->property(kRadius).toReal(),
                           card->property(kOpaque).toBool());
        }
    }

    QWidget* m_parent;
    QVector<QPointer<QWidget>> m_cards;
    bool m_painting = false;
};

// Lives on the card and keeps its parent's host informed.
class ShadowFollower : public QObject {
public:
    explicit ShadowFollower(QWidget* card)
        : QObject(card)
        , m_card(card) {
        setObjectName(QStringLiteral("_ovra_shadow_follower"));
        card->installEventFilter(this);
        attachToParent();
    }
    // Runs on detach() and when the card is deleted. The host pointer is null if the parent's host
    // went first.
    ~ShadowFollower() override {
        if (m_host)
            m_host->remove(m_card);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_card)
            return false;
        switch (event->type()) {
        case QEvent::ParentChange:
            attachToParent();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // When a move or resize arrives, the card already has its new geometry. `m_last` still
            // holds the old one, so both places are repainted and no shadow is left behind.
            if (m_host) {
                m_host->touch(m_last);
                m_host->touch(m_card->geometry());
            }
            m_last = m_card->geometry();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Leaves the old host before joining the new one, which is created if this is the parent's
    // first card. A card without a parent has no host and so no shadow.
    void attachToParent() {
        if (m_host)
            m_host->remove(m_card);
        m_host = nullptr;
        if (QWidget* parent = m_card->parentWidget()) {
            m_host = ShadowHost::of(parent, true);
            m_host->add(m_card);
        }
        m_last = m_card->geometry();
    }

    QWidget* m_card;
    QPointer<ShadowHost> m_host;
    QRect m_last;
};

ShadowFollower* followerOf(const QWidget* card) {
    for (QObject* o : card->children())
        if (o->objectName() == QLatin1String("_ovra_shadow_follower"))
            return dynamic_cast<ShadowFollower*>(o);
    return nullptr;
}

} // namespace

// Calling it again on the same card replaces the three values and keeps the one follower, which
// the card owns.
void CardShadow::attach(QWidget* card, qreal radius, const QRect& area, Inside inside) {
    card->setProperty(kRadius, radius);
    card->setProperty(kArea, area);
    card->setProperty(kOpaque, inside == Inside::opaque);
    if (!followerOf(card))
        new ShadowFollower(card);
}

// Deleting the follower takes the card off its host's list and repaints the spot. On a card
// without a shadow this deletes null, which does nothing.
void CardShadow::detach(QWidget* card) {
    delete followerOf(card);
}

bool CardShadow::isAttached(const QWidget* card) {
    return followerOf(card) != nullptr;
}

} // namespace ovra::ui
