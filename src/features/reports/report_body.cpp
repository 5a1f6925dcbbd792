/*
 * Turns a ReportDoc into widgets, stacked top to bottom in one pass of the constructor: figures,
 * alerts, then one panel per section. Cells are formatted by the kind of their column, tones
 * become badges, and the rows of a section go through a pager that calls back for the widget of a
 * page. Blocks without content are left out, except a section without rows, which keeps its panel
 * around an empty state. Nothing here refreshes afterwards, so a changed document needs a new
 * body.
 */
#include "features/reports/report_body.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/hscroll.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One glyph of the icon font in a tone's foreground colour.
class Glyph : public ThemedWidget {
public:
    Glyph(char16_t icon, Tone tone, qreal size, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_icon(icon)
        , m_tone(tone)
        , m_size(size) {
        setFixedSize(QSize(int(size), int(size)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up at each paint, so a theme change needs a repaint and no stored
        // colour to update.
        drawIcon(p, rect(), m_icon, m_size, ToneColors::fg(this, m_tone));
    }

private:
    char16_t m_icon;
    Tone m_tone;
    qreal m_size;
};

// These kinds are right-aligned by sectionPage(), so that their digits line up; the others stay on
// the left.
bool numeric(CellKind kind) {
    return kind == CellKind::money || kind == CellKind::integer || kind == CellKind::pct;
}

StatusBadge* kpiBadge(const std::optional<QString>& tone) {
    // No tone and "success" both mean no badge. An unknown tone still gets the "Attention" label,
    // but in neutral colours.
    if (!tone || *tone == u"success"_s)
        return nullptr;
    if (*tone == u"danger"_s)
        return new StatusBadge(u"À vérifier"_s, Tone::danger);
    return new StatusBadge(u"Attention"_s, *tone == u"warning"_s ? Tone::warning : Tone::neutral);
}

CellValue cellAt(const ReportRow& row, size_t i) {
    // A row shorter than the column list yields a default value here instead of a read past its
    // end.
    return i < row.size() ? row[i] : CellValue();
}

// One page of a section: its rows, and the total when the page ends the section.
QWidget* sectionPage(const ReportSection& section, const QList<int>& rows) {
    QList<Col> cols;
    for (const ReportColumn& c : section.columns)
        // Figures, dates and times read whole or not at all: only free text is cut short.
        cols.append(Col{.label = c.label,
                        .flex = 1,
                        .align = numeric(c.kind) ? Qt::AlignRight : Qt::AlignLeft,
                        .whole = c.kind != CellKind::text});
    QList<TRow> shown;
    const auto line = [&](const ReportRow& row, bool strong) {
        TRow r;
        for (size_t j = 0; j < section.columns.size(); ++j) {
            // A null in the total row is left blank, since a column without a total should not
            // look like missing data; in an ordinary row formatCell() decides how it reads.
            const CellValue v = cellAt(row, j);
            const QString text =
                strong && isNull(v) ? QString() : formatCell(v, section.columns[j].kind);
            r.cells.append(CellText{.text = text, .tnum = true, .strong = strong});
        }
        return r;
    };
    for (int i : rows)
        shown.append(line(section.rows[size_t(i)], false));
    // `rows` holds indexes into section.rows, so a page ends the section when its last index is
    // the last row: of 45 rows paged by 20, the third page holds 40 to 44, and 44 is 45 - 1. The
    // empty check must come first, as last() needs an element.
    const bool last = !rows.isEmpty() && rows.last() == int(section.rows.size()) - 1;
    if (last && section.total)
        shown.append(line(*section.total, true));
    auto* grid = new DataGrid({.columns = cols, .rows = shown});
    // The minimum width grows with the columns: 5 give 96 * 5 = 480, 6 give 120 * 6 = 720.
    const int columns = int(section.columns.size());
    // Wide sections scroll rather than squeeze their columns; narrow ones still keep each
    // column readable in a compact window.
    return new HScroll(grid, (columns > 5 ? 120 : 96) * columns);
}

QWidget* sectionTable(const ReportSection& section) {
    // The pager is given row indexes rather than rows, because sectionPage() needs the positions
    // to tell whether a page is the last one.
    QList<int> rows;
    rows.reserve(qsizetype(section.rows.size()));
    for (int i = 0; i < int(section.rows.size()); ++i)
        rows.append(i);
    // The builder captures its own copy of the section: it can run again when the page changes,
    // when the caller's document may be gone.
    return new Paged<int>(
        {.items = rows,
         .builder = [section](const QList<int>& page) { return sectionPage(section, page); },
         .unit = u"lignes"_s,
         .pageSize = ReportBody::kFirstPageSize});
}

QWidget* alertsPanel(const std::vector<ReportAlert>& alerts) {
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const size_t shown = std::min<size_t>(alerts.size(), ReportBody::kShownAlerts);
    for (size_t i = 0; i < shown; ++i) {
        const ReportAlert& a = alerts[i];
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(8);
        // Any level other than "danger" is drawn as a warning, unknown ones included.
        const bool danger = a.level == u"danger"_s;
        line->addWidget(new Glyph(danger ? icons::errorAlert : icons::warning,
                                  danger ? Tone::danger : Tone::warning, 16),
                        0, Qt::AlignTop);
        auto* text = new RichLabel(a.text, TextLook(TextRole::bodySmall).color(&AppColors::text));
        line->addWidget(text, 1, Qt::AlignTop);
        col->addWidget(row);
    }
    // With 45 alerts, 30 are listed and this line announces the other 15; the panel's subtitle
    // still counts all 45.
    if (alerts.size() > shown)
        col->addWidget(new RichLabel(u"… et "_s + QString::number(alerts.size() - shown) +
                                         u" autre(s) dans le PDF."_s,
                                     TextLook(TextRole::bodySmall)));
    return new Panel({.title = u"Points à vérifier"_s,
                      .subtitle = QString::number(alerts.size()) + u" alerte(s)"_s,
                      .child = list});
}

} // namespace

int ReportBody::kpiColumns(LayoutSize layout, int kpiCount) {
    switch (layout) {
    case LayoutSize::compact:
        return 2;
    case LayoutSize::medium:
        return 3;
    // Four figures fit one line; 5 or more wrap at 3 columns, 2 take 2, and 0 is raised to 1 so
    // that a grid never gets zero columns.
    case LayoutSize::expanded:
        return kpiCount == 4 ? 4 : std::clamp(kpiCount, 1, 3);
    }
    return 3;
}

ReportBody::ReportBody(const ReportDoc& document, QWidget* parent)
    : ThemedWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bool first = true;
    // Called before each block: it adds the space between blocks but none above the first,
    // whichever block that turns out to be.
    const auto gap = [&] {
        if (!first)
            col->addSpacing(16);
        first = false;
    };
    if (!document.kpis.empty()) {
        const int n = int(document.kpis.size());
        QList<QWidget*> cards;
        for (const ReportKpi& k : document.kpis)
            cards.append(new Metric({.label = k.label,
                                     .value = formatCell(k.value, k.kind),
                                     .caption = k.note.value_or(QString()),
                                     .badge = kpiBadge(k.tone)}));
        m_kpis = new Grid({.children = cards,
                           .columns = {.compact = kpiColumns(LayoutSize::compact, n),
                                       .medium = kpiColumns(LayoutSize::medium, n),
                                       .expanded = kpiColumns(LayoutSize::expanded, n)},
                           .spacing = 12,
                           .compactSpacing = 8});
        gap();
        col->addWidget(m_kpis);
    }
    if (!document.alerts.empty()) {
        gap();
        col->addWidget(alertsPanel(document.alerts));
    }
    for (const ReportSection& s : document.sections) {
        gap();
        // A section without rows shows no table at all, so its total, if it has one, does not
        // appear either.
        QWidget* body =
            s.rows.empty()
                ? static_cast<QWidget*>(new EmptyState(
                      {.icon = icons::chart, .title = u"Aucune donnée sur la période"_s}))
                : sectionTable(s);
        col->addWidget(new Panel(
            {.title = s.title,
             .subtitle = s.note ? *s.note : QString::number(s.rows.size()) + u" ligne(s)"_s,
             .child = body,
             .padding = QMargins()}));
    }
}

} // namespace ovra::features
