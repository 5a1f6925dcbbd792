/*
 * Puts a send button and a spinner inside a text field, and turns Enter or a click into one
 * signal. Both triggers meet in submit, which trims the text and drops it when nothing is left.
 * The busy flag only swaps the button for the spinner: Enter still emits while it is set, so the
 * receiver must refuse a second check itself, as checkFromField does with its own Busy.
 */
#include "features/control/scan_field.h"

#include "core/logging.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/spinner.h"
#include "core/widgets/text_field.h"

#include <QHBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

// A short code wins over a QR payload when the reading has both; with neither, the result is an
// empty string, not the typed text.
QString scannedText(const QString& typed) {
    const ScannedTicket read = ScannedTicket::of(typed);
    return read.code.value_or(read.qr.value_or(QString()));
}

ScanField::ScanField(const QString& hint, char16_t icon, QWidget* parent)
    : ThemedWidget(parent)
    , m_field(new TextField(hint, icon, this))
    , m_send(new IconButton(icons::send, QStringLiteral("Envoyer"), IconButton::Size::small))
    , m_spinner(new Spinner(18, 2)) {
    auto* col = new QHBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_field);
    auto* suffix = new QWidget;
    auto* row = new QHBoxLayout(suffix);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);
    row->addWidget(m_send);
    row->addWidget(m_spinner);
    // Matches m_busy, which starts false: the two widgets share the suffix and setBusy shows one
    // of them at a time.
    m_spinner->hide();
    m_field->setSuffix(suffix);

    // Capitals are asked of on-screen keyboards only: a wedge's QR payload stays as it came.
    m_field->lineEdit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    connect(m_field, &TextField::submitted, this, &ScanField::submit);
    connect(m_send, &QAbstractButton::clicked, this, &ScanField::submit);
}

QString ScanField::text() const {
    return m_field->text();
}

void ScanField::clear() {
    m_field->setText(QString());
}

void ScanField::setBusy(bool busy) {
    m_busy = busy;
    m_send->setVisible(!busy);
    m_spinner->setVisible(busy);
}

void ScanField::takeFocus() {
    QLineEdit* edit = m_field->lineEdit();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void logScanRefusal(const QString& what, const ApiError& error) {
    qCWarning(lcUi).noquote() << what << "refused:" << error.toString();
}

void ScanField::submit() {
    const QString text = m_field->text().trimmed();
    if (!text.isEmpty())
        Q_EMIT submitted(text);
}

} // namespace ovra::features
