/*
 * Builds the content of a sheet showing the device number: a rounded box with the selectable
 * number and a copy button, inside a labelled field, inside the sheet's layout. The box sets the
 * label's font and colour in themeChanged and paints its own background.
 */
#include "features/auth/device_sheet.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/sheet.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace ovra::features {

namespace {

// The rounded box holding the number in selectable monospace text and the copy button.
class NumberBox : public ui::ThemedWidget {
public:
    // The label and the button are created without a parent; adding them to the row's layout makes
    // the box their owner.
    explicit NumberBox(const QString& id) {
        setObjectName(u"deviceNumber"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 6, 6, 6);
        m_text = new QLabel(id);
        m_text->setObjectName(u"deviceId"_s);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_text->setWordWrap(true);
        row->addWidget(m_text, 1);
        auto* copy = new ui::IconButton(icons::copy, u"Copier"_s);
        copy->setObjectName(u"copyDeviceId"_s);
        // The number is captured by value, as the reference passed in need not outlive the
        // constructor; what is copied is the whole number, whatever part of the label is selected.
        connect(copy, &QAbstractButton::clicked, this, [this, id] {
            QGuiApplication::clipboard()->setText(id);
            ui::toast(this, u"Numéro copié"_s);
        });
        row->addWidget(copy);
    }

protected:
    void themeChanged() override {
        const ui::AppContext ctx(this);
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(qRound(ctx.text().bodyMedium.size));
        m_text->setFont(f);
        // Starting from the label's own palette changes the text colour alone and keeps its other
        // roles, such as the selection's.
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::WindowText, ctx.colors().text);
        m_text->setPalette(pal);
    }
    void paintEvent(QPaintEvent*) override {
        const ui::AppColors& c = ui::AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::drawRoundedBox(p, rect(), 10, c.surfaceSubtle, c.border);
    }

private:
    QLabel* m_text;
};

} // namespace

// The sheet is returned without a parent, so the caller has to place it in one or delete it.
QWidget* buildDeviceSheet(const QString& deviceId) {
    auto* field =
        new ui::Field({.label = u"Numéro de l’appareil"_s, .child = new NumberBox(deviceId)});
    auto* sheet = new ui::SheetLayout(
        {.title = u"Cet appareil"_s,
         .subtitle = u"Le chef de gare enregistre chaque poste avant la première connexion."_s,
         .icon = icons::device,
         .tone = ui::Tone::neutral,
         .body = field});
    sheet->setObjectName(u"deviceSheet"_s);
    return sheet;
}

} // namespace ovra::features
